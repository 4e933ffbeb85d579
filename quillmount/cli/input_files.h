#pragma once
// The inputs store, verify and check take, checked before any device is waited for: the files
// can be read, the OIB is what the OIB field takes.

#include <optional>
#include <string>

#include "quillmount/cli/console_ui.h"
#include "shell/terminal/command_table.h"

namespace quillmount_cli {

// Why `path` cannot be read, in the system's words (the common ones in both languages); nothing
// when it can be opened for reading and is no folder.
std::optional<std::string> FileProblem(const std::string& path);

// Each given file (an empty path is not given) that cannot be read: the loader's message, then
// "FILE: reason" as its detail. True when both can be read.
bool InputFilesReadable(ConsoleUi& ui, const std::string& client, const std::string& root);

// The digits of a typed or pasted OIB, as the dialog's field takes it; else the usage problem.
struct OibIntake {
    std::optional<std::string> digits;
    std::string problem;
};
OibIntake TakeOib(const std::string& typed);

// --oib of a command line, as TakeOib takes it; false with `exit` the usage error's when it
// cannot be used. Without --oib, true and `digits` untouched.
bool OibOption(const shell::CommandLine& line, std::string& digits, int& exit);

}  // namespace quillmount_cli
