#include "meshwarden/cli/cli_commands.h"
#include "shell/terminal/usage_error.h"

namespace meshwarden {

int CliUsage(const std::string& problem, std::FILE* err) {
    return shell::UsageError(err, "meshwarden-cli", problem, "Try 'meshwarden-cli --help'.");
}

}  // namespace meshwarden
