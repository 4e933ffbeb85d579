#include "shell/terminal/command_table.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>

#include "shell/terminal/command_texts.h"

namespace shell {

bool CommandLine::Has(std::string_view option) const {
    return m_values.find(option) != m_values.end();
}

std::optional<std::string> CommandLine::Value(std::string_view option) const {
    const auto it = m_values.find(option);
    if (it == m_values.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second.back();
}

std::vector<std::string> CommandLine::Values(std::string_view option) const {
    const auto it = m_values.find(option);
    return it == m_values.end() ? std::vector<std::string>{} : it->second;
}

namespace {

constexpr std::string_view kLanguageNames[] = {"--language", "--lang"};

// The language is taken before anything else is read, so that every answer, a wrong line's
// included, is in the language asked for. False for a value other than en or hr.
bool TakeLanguage(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        for (const std::string_view name : kLanguageNames) {
            std::optional<std::string_view> value;
            if (arg == name) {
                value = i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
            } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                       arg[name.size()] == '=') {
                value = arg.substr(name.size() + 1);
            }
            if (!value) {
                continue;
            }
            if (*value != "en" && *value != "hr") {
                return false;
            }
            g_wLanguage = *value == "hr" ? kLanguageCroatian : kLanguageEnglish;
        }
    }
    return true;
}

// CLI11's name list for an option: "--language,--lang".
std::string CliName(std::string_view name) {
    if (name == "--language") {
        return "--language,--lang";
    }
    if (name == "--help") {
        return "--help,-h";
    }
    if (name == "--version") {
        return "--version,-V";
    }
    return std::string(name);
}

struct Parser {
    CLI::App app;
    std::vector<std::pair<std::string_view, CLI::Option*>> common;
    // Per command of the table, its subcommand and options.
    std::vector<std::pair<CLI::App*, std::vector<std::pair<std::string_view, CLI::Option*>>>>
        commands;
    std::vector<CLI::Option*> positionals;
    CLI::App* help = nullptr;
    CLI::Option* helpTopic = nullptr;
};

CLI::Option* AddOption(CLI::App& app, const CommandOption& option) {
    if (!option.TakesValue()) {
        return app.add_flag(CliName(option.name));
    }
    return app.add_option(CliName(option.name))
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void Build(const Program& program, Parser& p) {
    p.app.set_help_flag();
    p.app.allow_extras();
    // One command a line: a word after it that names another command is its argument
    // ("console scan" sends "scan"), not a second command.
    p.app.require_subcommand(0, 1);
    for (const CommandOption& option : CommonOptions(program)) {
        p.common.emplace_back(option.name, AddOption(p.app, option));
    }
    for (const Command& command : program.commands) {
        CLI::App* sub = p.app.add_subcommand(std::string(command.name));
        sub->allow_extras();
        sub->fallthrough();
        std::vector<std::pair<std::string_view, CLI::Option*>> options;
        for (const CommandOption& option : OwnOptions(command)) {
            options.emplace_back(option.name, AddOption(*sub, option));
        }
        p.positionals.push_back(command.positional.english.empty()
                                    ? nullptr
                                    : sub->add_option("positional")->expected(1));
        p.commands.emplace_back(sub, std::move(options));
    }
    p.help = p.app.add_subcommand("help");
    p.help->allow_extras();
    p.help->fallthrough();
    p.helpTopic = p.help->add_option("topic")->expected(1);
}

std::vector<std::string_view> CommandNames(const Program& program) {
    std::vector<std::string_view> names;
    for (const Command& command : program.commands) {
        names.push_back(command.name);
    }
    names.push_back("help");
    return names;
}

std::string UnknownCommand(const Program& program, std::string_view typed) {
    const std::string near = Closest(typed, CommandNames(program));
    return near.empty() ? Said(kUnknownCommand, {typed}) : Said(kUnknownCommandNear, {typed, near});
}

std::string UnknownOption(const Program& program, const Command* command, std::string_view typed) {
    std::vector<std::string_view> names;
    for (const CommandOption& option : CommonOptions(program)) {
        names.push_back(option.name);
    }
    if (command != nullptr) {
        for (const CommandOption& option : OwnOptions(*command)) {
            names.push_back(option.name);
        }
    }
    const std::string name(typed.substr(0, typed.find('=')));
    if (command != nullptr) {
        for (const auto& [refused, reason] : command->refused) {
            if (refused == name) {
                return name + ": " + Said(reason);
            }
        }
    }
    const std::string near = Closest(name, names);
    return near.empty() ? Said(kUnknownOption, {name}) : Said(kUnknownOptionNear, {name, near});
}

// Whether `text` is the name of one of the program's options: then it stands where a value
// was missing.
bool IsOptionName(const Program& program, std::string_view text) {
    if (text.rfind("-", 0) != 0) {
        return false;
    }
    for (const CommandOption& option : CommonOptions(program)) {
        if (CliName(option.name).find(std::string(text)) != std::string::npos) {
            return true;
        }
    }
    for (const Command& command : program.commands) {
        for (const CommandOption& option : OwnOptions(command)) {
            if (option.name == text) {
                return true;
            }
        }
    }
    return false;
}

std::string MissingValue(const Program& program, const std::string& name) {
    std::vector<CommandOption> options = CommonOptions(program);
    for (const Command& command : program.commands) {
        const std::vector<CommandOption> own = OwnOptions(command);
        options.insert(options.end(), own.begin(), own.end());
    }
    for (const CommandOption& option : options) {
        if (option.name == name && option.TakesValue()) {
            return Said(kNeedsValue, {name, Said(option.value)});
        }
    }
    return Said(kNeedsAValue, {name});
}

// The checks the table states: values present and given once, required options there, no two
// that exclude each other. Empty when the line holds.
std::vector<CommandOption> AllOptions(const Program& program, const Command& command) {
    std::vector<CommandOption> options = OwnOptions(command);
    options.insert(options.end(), program.globalOptions.begin(), program.globalOptions.end());
    return options;
}

// A value that is the name of an option stands where the value was missing; said before
// anything else, since what follows it is then read wrong too.
std::string CheckValues(const Program& program, const Command& command, const CommandLine& line) {
    for (const CommandOption& option : AllOptions(program, command)) {
        for (const std::string& value : line.Values(option.name)) {
            if (option.TakesValue() && IsOptionName(program, value)) {
                return Said(kNeedsValue, {option.name, Said(option.value)});
            }
        }
    }
    return {};
}

std::string Check(const Program& program, const Command& command, const CommandLine& line) {
    for (const CommandOption& option : AllOptions(program, command)) {
        const std::vector<std::string> values = line.Values(option.name);
        if (!option.repeatable && values.size() > 1) {
            return Said(kGivenTwice, {option.name});
        }
        if (option.required && !line.Has(option.name)) {
            return Said(kCommandNeeds, {command.name, option.name});
        }
    }
    std::vector<std::pair<std::string_view, std::string_view>> excludes = command.excludes;
    excludes.emplace_back("--json", "--csv");
    for (const auto& [a, b] : excludes) {
        if (line.Has(a) && line.Has(b)) {
            return Said(kExcludeEachOther, {a, b});
        }
    }
    if (!command.positional.english.empty() && !line.Has("positional")) {
        return Said(kCommandNeeds, {command.name, Said(command.positional)});
    }
    return {};
}

void Collect(const std::vector<std::pair<std::string_view, CLI::Option*>>& options,
             CommandLine& line) {
    for (const auto& [name, option] : options) {
        if (option->count() == 0) {
            continue;
        }
        std::vector<std::string>& values = line.m_values[std::string(name)];
        values = option->results();
        if (values.empty()) {
            // A flag: one entry per time it was given.
            values.assign(option->count(), std::string());
        }
    }
}

}  // namespace

Reading ReadCommandLine(const Program& program, int argc, char** argv) {
    const auto wrong = [](std::string problem) {
        return Reading{Reading::Outcome::Wrong, nullptr, {}, std::move(problem)};
    };
    if (!TakeLanguage(argc, argv)) {
        return wrong(Said(kLanguageValue));
    }
    Parser p;
    Build(program, p);
    try {
        p.app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 names the option first: "--oib: 1 required TEXT missing".
        const std::string what = e.what();
        return wrong(MissingValue(program, what.substr(0, what.find(':'))));
    } catch (const CLI::ParseError&) {
        return wrong(Said(kUnreadableLine));
    }
    CommandLine common;
    Collect(p.common, common);
    const Command* command = nullptr;
    std::size_t index = 0;
    for (; index < program.commands.size(); ++index) {
        if (p.commands[index].first->parsed()) {
            command = &program.commands[index];
            break;
        }
    }
    const bool helpAsked = common.Has("--help") || p.help->parsed();
    if (helpAsked && p.helpTopic->count() > 0) {
        const std::string topic = p.helpTopic->results().front();
        for (const Command& c : program.commands) {
            if (c.name == topic) {
                return {Reading::Outcome::Help, &c, {}, CommandHelp(program, c)};
            }
        }
        return wrong(UnknownCommand(program, topic));
    }
    if (helpAsked) {
        return {Reading::Outcome::Help,
                command,
                {},
                command != nullptr ? CommandHelp(program, *command) : ProgramHelp(program)};
    }
    if (common.Has("--version")) {
        return {Reading::Outcome::Version,
                nullptr,
                {},
                std::string(program.name) + " " + std::string(program.version) + "\n"};
    }
    CommandLine line = common;
    if (command != nullptr) {
        Collect(p.commands[index].second, line);
        if (const std::string problem = CheckValues(program, *command, line); !problem.empty()) {
            return wrong(problem);
        }
    }
    for (const std::string& extra : p.app.remaining()) {
        if (extra.size() > 1 && extra[0] == '-') {
            return wrong(UnknownOption(program, command, extra));
        }
        if (command == nullptr) {
            return wrong(UnknownCommand(program, extra));
        }
        return wrong(Said(kNoArgument, {command->name, extra}));
    }
    if (command == nullptr) {
        return wrong(Said(kCommandNeeded));
    }
    if (CLI::Option* positional = p.positionals[index];
        positional != nullptr && positional->count() > 0) {
        line.m_positional = positional->results().front();
        line.m_values["positional"] = {line.m_positional};
    }
    if (const std::string problem = Check(program, *command, line); !problem.empty()) {
        return wrong(problem);
    }
    line.m_values.erase("positional");
    return {Reading::Outcome::Run, command, std::move(line), {}};
}

int RunProgram(const Program& program, int argc, char** argv) {
    const Reading reading = ReadCommandLine(program, argc, argv);
    switch (reading.outcome) {
        case Reading::Outcome::Help:
        case Reading::Outcome::Version:
            std::fputs(reading.text.c_str(), stdout);
            return 0;
        case Reading::Outcome::Wrong:
            return UsageFailure(program, reading.text);
        case Reading::Outcome::Run:
            break;
    }
    if (program.beforeRun) {
        program.beforeRun(*reading.command);
    }
    return reading.command->run(reading.line);
}

}  // namespace shell
