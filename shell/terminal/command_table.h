#pragma once
// The command table both command lines are read from: each command's name, texts in both
// languages, options and the function that runs it. The same table parses the command line
// (CLI11 under it), gives the help and answers a wrong line.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/text/language.h"

namespace shell {

struct CommandOption {
    std::string_view name{};  // "--client"
    MessagePair value{};      // what the value is, "FILE" / "DATOTEKA"; empty for a flag
    MessagePair help{};
    bool required = false;
    bool repeatable = false;
    bool TakesValue() const { return !value.english.empty(); }
};

// What a command's --json and --csv may give; the two always exclude each other.
inline constexpr unsigned kPlainOnly = 0;
inline constexpr unsigned kJsonOutput = 1;
inline constexpr unsigned kCsvOutput = 2;

class CommandLine;

struct Command {
    std::string_view name{};
    MessagePair summary{};  // one line
    MessagePair example{};  // the arguments after the program's name
    std::vector<CommandOption> options{};
    unsigned outputs = kPlainOnly;
    // Pairs of options that may not stand together.
    std::vector<std::pair<std::string_view, std::string_view>> excludes{};
    MessagePair positional{};  // one argument of its own ("TEXT"); empty for none
    std::function<int(const CommandLine&)> run{};
    // Options the command refuses with a reason of its own (a secret on the command line).
    std::vector<std::pair<std::string_view, MessagePair>> refused{};
};

struct Program {
    std::string_view name;  // "quillmount-cli"
    std::string_view version;
    MessagePair notes;  // what --help says after the commands and options
    // Options every command takes, beside --language, --help and --version.
    std::vector<CommandOption> globalOptions;
    std::vector<Command> commands;
    // Called once the line is read and a command is to run (not for help or version).
    std::function<void(const Command&)> beforeRun;
};

// The command's options as given on the line; names as in the table ("--oib").
class CommandLine {
  public:
    bool Has(std::string_view option) const;
    std::optional<std::string> Value(std::string_view option) const;
    std::vector<std::string> Values(std::string_view option) const;
    bool Json() const { return Has("--json"); }
    bool Csv() const { return Has("--csv"); }
    const std::string& Positional() const { return m_positional; }

    // Filled by the parser.
    std::map<std::string, std::vector<std::string>, std::less<>> m_values;
    std::string m_positional;
};

// What a command line asks for.
struct Reading {
    enum class Outcome { Run, Help, Version, Wrong };
    Outcome outcome = Outcome::Wrong;
    const Command* command = nullptr;  // Run; Help of one command
    CommandLine line;                  // Run
    std::string text;                  // Help and Version: what to print; Wrong: the problem
};
Reading ReadCommandLine(const Program& program, int argc, char** argv);

// Reads the line, then runs the command, prints the help or the version, or answers a wrong
// line with UsageFailure. --language/--lang, --help/-h and --version/-V may stand anywhere.
int RunProgram(const Program& program, int argc, char** argv);

// The text in the current language, each "%s" replaced by the next of `args`, as UTF-8.
std::string Said(const MessagePair& text, std::initializer_list<std::string_view> args = {});

// "PROGRAM: PROBLEM" and the pointer to --help, in the current language; the usage exit.
int UsageFailure(const Program& program, std::string_view problem);
int UsageFailure(std::string_view programName, std::string_view problem, std::FILE* err = stderr);

// The whole help, and one command's, in the current language.
std::string ProgramHelp(const Program& program);
std::string CommandHelp(const Program& program, const Command& command);

// The options every command takes: the table's own and the program's global ones.
std::vector<CommandOption> CommonOptions(const Program& program);

// The command's options with its --json and --csv.
std::vector<CommandOption> OwnOptions(const Command& command);

// The name of `names` nearest to `typed`, or empty when none is near enough to suggest.
std::string Closest(std::string_view typed, const std::vector<std::string_view>& names);

}  // namespace shell
