/*
 * Gives the command line's wrong-usage answers their program name, language and exit status.
 */
#include "quillmount/cli/usage.h"

#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/password_input.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/command_table.h"

namespace quillmount_cli {

int UsageError(const std::string& problem) {
    return shell::UsageFailure("quillmount-cli", problem);
}

std::string UsageText(const shell::MessagePair& text,
                      std::initializer_list<std::string_view> args) {
    return shell::Said(text, args);
}

int PasswordFailureExit() {
    // Asked first, because GetPassword returns false for a signal too; otherwise Ctrl+C at the
    // prompt would be answered as a usage error.
    if (shell::Interrupted()) {
        return shell::InterruptExitCode();
    }
    return UsageError(
        UsageText(CliTextOf(CliText::PasswordUnusable), {std::to_string(kMaxPasswordBytes)}));
}

}  // namespace quillmount_cli
