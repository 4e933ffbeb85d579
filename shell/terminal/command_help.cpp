// The help and the wrong line's answer, both made from the command table.

#include <algorithm>
#include <cstdio>

#include "shell/terminal/command_table.h"
#include "shell/terminal/command_texts.h"
#include "shell/terminal/usage_error.h"
#include "shell/text/encoding.h"

namespace shell {

namespace {

constexpr std::size_t kWidth = 79;

// Characters on the screen, not bytes: Croatian letters take two bytes of UTF-8.
std::size_t Columns(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Form(const CommandOption& option) {
    std::string form(option.name);
    if (option.name == "--language") {
        form += ", --lang";
    } else if (option.name == "--help") {
        form += ", -h";
    } else if (option.name == "--version") {
        form += ", -V";
    }
    if (option.TakesValue()) {
        form += " " + Said(option.value);
    }
    return form;
}

// Words joined into lines of at most kWidth columns, each line after the first indented.
std::string Wrapped(const std::vector<std::string>& words, std::size_t indent) {
    std::string text;
    std::size_t column = 0;
    for (const std::string& word : words) {
        if (column > indent && column + 1 + Columns(word) > kWidth) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!text.empty()) {
            text += ' ';
            ++column;
        }
        text += word;
        column += Columns(word);
    }
    return text + "\n";
}

// One line per row: the left column padded to the widest, then the text.
std::string Rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& [left, right] : rows) {
        width = std::max(width, Columns(left));
    }
    std::string text;
    for (const auto& [left, right] : rows) {
        text += "  " + left + std::string(width - Columns(left) + 2, ' ') + right + "\n";
    }
    return text;
}

std::string Bracketed(const CommandOption& option) {
    std::string form(option.name);
    if (option.TakesValue()) {
        form += " " + Said(option.value);
    }
    return option.required ? form : "[" + form + "]";
}

}  // namespace

std::string Said(const MessagePair& text, std::initializer_list<std::string_view> args) {
    std::string said = WideToMbyte(PickText(text));
    std::size_t from = 0;
    for (const std::string_view arg : args) {
        const std::size_t at = said.find("%s", from);
        if (at == std::string::npos) {
            break;
        }
        said.replace(at, 2, arg);
        from = at + arg.size();
    }
    return said;
}

int UsageFailure(std::string_view programName, std::string_view problem, std::FILE* err) {
    return UsageError(err, programName, problem, Said(kTryHelp, {programName}));
}

int UsageFailure(const Program& program, std::string_view problem) {
    return UsageFailure(program.name, problem);
}

std::vector<CommandOption> OwnOptions(const Command& command) {
    std::vector<CommandOption> options = command.options;
    if (command.outputs & kJsonOutput) {
        options.push_back({"--json", {}, kJsonHelp});
    }
    if (command.outputs & kCsvOutput) {
        options.push_back({"--csv", {}, kCsvHelp});
    }
    return options;
}

std::vector<CommandOption> CommonOptions(const Program& program) {
    std::vector<CommandOption> options = {
        {"--language", {u"en|hr", u"en|hr"}, kLanguageHelp},
        {"--help", {}, kHelpHelp},
        {"--version", {}, kVersionHelp},
    };
    options.insert(options.end(), program.globalOptions.begin(), program.globalOptions.end());
    return options;
}

std::string Closest(std::string_view typed, const std::vector<std::string_view>& names) {
    std::string_view best;
    std::size_t distance = 0;
    for (const std::string_view name : names) {
        const std::size_t d = EditDistance(typed, name);
        if (best.empty() || d < distance) {
            best = name;
            distance = d;
        }
    }
    // Two slips (a letter swapped, missed or doubled) are a typo; more would be a guess.
    return distance <= 2 ? std::string(best) : std::string();
}

std::string ProgramHelp(const Program& program) {
    const std::string name(program.name);
    std::string text = Said(kUsageWord) + "\n";
    text += "  " + name + " [--language en|hr] " + Said(kCommandWord) + " " +
            Said(kOptionsPlaceholder) + "\n";
    text += "  " + name + " help " + Said(kCommandWord) + "\n";
    text += "  " + name + " --version | --help\n\n" + Said(kCommandsWord) + "\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Command& command : program.commands) {
        rows.emplace_back(std::string(command.name), Said(command.summary));
    }
    rows.emplace_back("help " + Said(kCommandWord), Said(kHelpCommandHelp));
    text += Rows(rows) + "\n" + Said(kCommonOptionsWord) + "\n";
    rows.clear();
    for (const CommandOption& option : CommonOptions(program)) {
        rows.emplace_back(Form(option), Said(option.help));
    }
    text += Rows(rows);
    if (!program.notes.english.empty()) {
        text += "\n" + Said(program.notes);
    }
    return text;
}

std::string CommandHelp(const Program& program, const Command& command) {
    std::vector<std::string> words = {std::string(program.name), std::string(command.name)};
    for (const CommandOption& option : command.options) {
        words.push_back(Bracketed(option));
    }
    if ((command.outputs & kJsonOutput) && (command.outputs & kCsvOutput)) {
        words.push_back("[--json | --csv]");
    } else if (command.outputs & kJsonOutput) {
        words.push_back("[--json]");
    } else if (command.outputs & kCsvOutput) {
        words.push_back("[--csv]");
    }
    if (!command.positional.english.empty()) {
        words.push_back(Said(command.positional));
    }
    std::string text = Said(kUsageWord) + "\n  " + Wrapped(words, 4) + "\n" +
                       Said(command.summary) + "\n\n" + Said(kOptionsWord) + "\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandOption& option : OwnOptions(command)) {
        rows.emplace_back(Form(option), Said(option.help));
    }
    for (const CommandOption& option : CommonOptions(program)) {
        rows.emplace_back(Form(option), Said(option.help));
    }
    text += Rows(rows);
    text += "\n" + Said(kExampleWord) + "\n  " + std::string(program.name) + " " +
            Said(command.example) + "\n";
    return text;
}

}  // namespace shell
