#include "meshwarden/cli/cli_commands.h"
#include "shell/terminal/command_table.h"

namespace meshwarden {

int CliUsage(const std::string& problem, std::FILE* err) {
    return shell::UsageFailure("meshwarden-cli", problem, err);
}

}  // namespace meshwarden
