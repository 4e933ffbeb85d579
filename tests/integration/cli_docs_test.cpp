// Every command and option of each command line's table is in its man page and in README's
// command list, and the man page names no option the table lacks. The table is read from the
// program's own generated help, so what is checked is what the program takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

// A path that cannot be opened is not reported here: the result is an empty string. CheckProgram
// notices it one step later, when the section it looks for in that text comes back empty and an
// ASSERT stops the test.
std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Line ends are dropped and a final newline adds no extra line, while a blank line stays as an
// empty string: "a\n\nb\n" gives "a", "", "b". Section needs that empty string to know where a
// table ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The rows under `heading` up to the blank line; the first word of each.
std::vector<std::string> Section(const std::string& help, const std::string& heading) {
    std::vector<std::string> words;
    bool in = false;
    for (const std::string& line : Lines(help)) {
        // The heading has to be the whole line. A help text without it gives an empty list, not an
        // error, so callers must check for emptiness themselves.
        if (line == heading) {
            in = true;
        } else if (in && line.empty()) {
            break;
        } else if (in) {
            std::istringstream row(line);
            std::string word;
            row >> word;
            // A row of blanks leaves `word` empty, and back() on an empty string is undefined, so
            // emptiness is tested first.
            if (!word.empty() && word.back() == ',') {
                word.pop_back();  // "--language, --lang en|hr"
            }
            words.push_back(word);
        }
    }
    return words;
}

// What one program says it takes. A command without options of its own has no entry in `options`,
// so readers look it up with find() instead of expecting a key.
struct Table {
    std::vector<std::string> commands;
    std::map<std::string, std::vector<std::string>> options;  // a command's own
    std::vector<std::string> common;                          // every command's
};

// Starts the program once for the general help and once more for each command but help. The same
// `options` object serves all runs, so `stdoutOnly` stays set and only the arguments change.
Table ReadTable(const std::string& program) {
    test_support::ChildOptions options;
    options.args = {"--help"};
    options.stdoutOnly = true;
    Table table;
    const std::string help = test_support::RunChild(program, options).output;
    table.common = Section(help, "Options of every command:");
    for (const std::string& command : Section(help, "Commands:")) {
        // help takes a command's name as its argument and is not looked up like the others;
        // CheckProgram puts it back by hand.
        if (command == "help") {
            continue;
        }
        table.commands.push_back(command);
        options.args = {"help", command};
        for (const std::string& option :
             Section(test_support::RunChild(program, options).output, "Options:")) {
            // An option listed under the common heading is filtered out here, so it is looked for
            // once in the "every command" row and not demanded in each command's SYNOPSIS and row.
            if (std::find(table.common.begin(), table.common.end(), option) == table.common.end()) {
                table.options[command].push_back(option);
            }
        }
    }
    return table;
}

// The man page writes "-" as "\-".
std::string Roff(const std::string& text) {
    std::string roff;
    for (const char c : text) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return roff;
}

// The option names the man page holds: "\-\-ignore\-warnings" as "--ignore-warnings".
std::vector<std::string> OptionWords(const std::string& page) {
    std::vector<std::string> words;
    const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // Searching on from at + 1 does not report one option twice: in "\-\-ignore\-warnings" the
    // later "\-" stands alone, so it does not match the doubled pattern.
    for (std::size_t at = page.find("\\-\\-"); at != std::string::npos;
         at = page.find("\\-\\-", at + 1)) {
        std::string word = "--";
        // Four characters are skipped, the two backslashes and the two hyphens of "\-\-".
        std::size_t i = at + 4;
        while (i < page.size()) {
            if (plain(page[i])) {
                word += page[i++];
            } else if (page.compare(i, 2, "\\-") == 0 && i + 2 < page.size() &&
                       plain(page[i + 2]) && word.size() > 2) {
                // An inner hyphen counts only between name characters. "\-\-json\-" therefore ends
                // as "--json", and the size test keeps a third leading hyphen out of the name.
                word += '-';
                i += 2;
            } else {
                break;
            }
        }
        // A bare "\-\-" with no name after it is dropped.
        if (word.size() > 2) {
            words.push_back(word);
        }
    }
    return words;
}

// From ".SH NAME" to the next ".SH".
std::string ManSection(const std::string& page, const std::string& name) {
    // The newline in the pattern makes the name match to the end of its line, so a longer heading
    // that begins with the same word is not taken. The result includes the heading line itself.
    const std::size_t start = page.find(".SH " + name + "\n");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The SYNOPSIS lines of one command: from ".B program command" to the next break.
std::string SynopsisOf(const std::string& synopsis, const std::string& program,
                       const std::string& command) {
    // The program's name holds a hyphen and needs Roff; the command goes in unchanged. The closing
    // newline keeps a command from matching a longer one that starts with it.
    const std::string head = ".B " + Roff(program) + " " + command + "\n";
    const std::size_t start = synopsis.find(head);
    if (start == std::string::npos) {
        return {};
    }
    std::size_t end = synopsis.size();
    // The nearest of the three breaks wins. A break that is not found gives npos, the largest
    // value, so min() leaves `end` alone. A break directly after the head line is found too,
    // because the search starts at the head and includes its newline.
    for (const char* stop : {"\n.br", "\n.PP", "\n.SH"}) {
        end = std::min(end, synopsis.find(stop, start));
    }
    return synopsis.substr(start, end - start);
}

// The option as a word of its own: after a blank, "[" or "(" and before a blank, a quote, "]",
// "," or "|".
bool NamesOption(const std::string& text, const std::string& option) {
    const std::string roff = Roff(option);
    // A hit inside a longer name does not end the search. For "--lang" the hit in "\-\-language"
    // is followed by "u" and refused, and the loop goes on to a later "[\-\-lang". The start and
    // the end of the text count as borders.
    for (std::size_t at = text.find(roff); at != std::string::npos; at = text.find(roff, at + 1)) {
        const std::size_t end = at + roff.size();
        const bool before = at == 0 || std::string(" [(\n").find(text[at - 1]) != std::string::npos;
        const bool after =
            end == text.size() || std::string(" \"],|\n").find(text[end]) != std::string::npos;
        if (before && after) {
            return true;
        }
    }
    return false;
}

// README's section of the program, from its heading to the next heading.
std::string ReadmeSection(const std::string& readme, const std::string& heading) {
    const std::size_t start = readme.find("\n" + heading + "\n");
    if (start == std::string::npos) {
        return {};
    }
    // The search starts behind the heading's own line. From `start` it would find the "\n#" of the
    // heading itself and the section would be empty. A heading of any level ends the section, a
    // deeper one included.
    const std::size_t end = readme.find("\n#", start + heading.size() + 2);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The row of `command` in README's command list: "| `command` | `--opt ...`, ... |"; the options
// every command takes are the row "| every command | ... |".
std::string ReadmeRow(const std::string& section, const std::string& command) {
    const std::size_t start = section.find(command == "every command" ? "\n| every command |"
                                                                      : "\n| `" + command + "` |");
    if (start == std::string::npos) {
        return {};
    }
    // Skips the newline that the pattern began with. When the row is the last line without a
    // newline, find() gives npos, the length becomes huge and substr() cuts it at the end of the
    // text.
    return section.substr(start + 1, section.find('\n', start + 1) - start - 1);
}

// `program` is the name used in the documents, `path` the executable that is run. The ASSERTs come
// first and leave the function, since the loops below would find nothing to compare in an empty
// table or would fail once per option on an empty page.
void CheckProgram(const std::string& program, const std::string& path,
                  const std::string& readmeHeading) {
    const Table table = ReadTable(path);
    ASSERT_GE(table.commands.size(), 4u) << program << ": the help lists no commands";
    ASSERT_EQ(table.common, (std::vector<std::string>{"--language", "--help", "--version"}));
    const std::string page = FileText(TALVORIN_SOURCE_DIR "/packaging/man/" + program + ".1");
    const std::string synopsis = ManSection(page, "SYNOPSIS");
    ASSERT_FALSE(synopsis.empty());
    const std::string readme =
        ReadmeSection(FileText(TALVORIN_SOURCE_DIR "/README.md"), readmeHeading);
    ASSERT_FALSE(readme.empty()) << readmeHeading << " not in README";

    // The help row "--language, --lang en|hr" gives Section its first word alone, so the second
    // spelling has to be entered here or the page could not name it.
    std::set<std::string> known = {"--lang"};
    for (const std::string& option : table.common) {
        known.insert(option);
        EXPECT_TRUE(NamesOption(page, option))
            << program << ": " << option << " not in the man page";
        // Only the opening backtick is part of the search, because the row may give a value after
        // the name inside the same backticks.
        EXPECT_NE(ReadmeRow(readme, "every command").find("`" + option), std::string::npos)
            << program << ": " << option << " not in README's command list";
    }
    std::set<std::string> commands = {"help"};
    EXPECT_FALSE(SynopsisOf(synopsis, program, "help").empty()) << program << ": help COMMAND";
    for (const std::string& command : table.commands) {
        commands.insert(command);
        const std::string block = SynopsisOf(synopsis, program, command);
        EXPECT_FALSE(block.empty()) << program << " " << command << " not in the SYNOPSIS";
        const std::string row = ReadmeRow(readme, command);
        EXPECT_FALSE(row.empty()) << program << " " << command << " not in README's list";
        const auto found = table.options.find(command);
        // The conditional yields a temporary vector, empty for a command without own options; the
        // range-for keeps it alive for the whole loop.
        for (const std::string& option :
             found == table.options.end() ? std::vector<std::string>{} : found->second) {
            known.insert(option);
            EXPECT_TRUE(NamesOption(block, option))
                << program << " " << command << " " << option << " not in its SYNOPSIS:\n"
                << block;
            EXPECT_NE(row.find("`" + option), std::string::npos)
                << program << " " << command << " " << option << " not in README's row: " << row;
        }
    }
    // Nothing the table lacks: every option the page names, every command its SYNOPSIS shows.
    for (const std::string& option : OptionWords(page)) {
        EXPECT_TRUE(known.count(option))
            << program << ": the man page names " << option << ", which the program does not take";
    }
    const std::string head = ".B " + Roff(program) + " ";
    for (const std::string& line : Lines(synopsis)) {
        // substr() throws when the position is past the end, so the cut is limited to the line's
        // length. `rest` means something only if the line starts with `head`, which is tested
        // next.
        const std::string rest = line.substr(std::min(line.size(), head.size()));
        // Lines that go on with anything but lowercase letters, such as ".B quillmount\-cli [",
        // are no command lines and are passed over.
        if (line.rfind(head, 0) == 0 && !rest.empty() &&
            rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
            EXPECT_TRUE(commands.count(rest))
                << program << ": the SYNOPSIS shows " << rest << ", which is no command";
        }
    }
}

// The heading is given with its level, since ReadmeSection compares the whole line and the two
// programs stand at different depths in README.
TEST(CliDocs, QuillmountTableIsInItsManPageAndReadme) {
    CheckProgram("quillmount-cli", QUILLMOUNT_CLI, "### quillmount-cli");
}

TEST(CliDocs, MeshwardenTableIsInItsManPageAndReadme) {
    CheckProgram("meshwarden-cli", MESHWARDEN_CLI, "## meshwarden-cli");
}

}  // namespace
