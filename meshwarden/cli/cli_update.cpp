#include "meshwarden/cli/cli_signals.h"
#include "meshwarden/cli/update_command.h"

#include "shell/interrupt/interrupt.h"

namespace meshwarden {

int CliUpdate(const UpdateOptions& options) {
    WatchSignals();
    LinkChannel link;
    link.Bind();
    return RunUpdateCommand(link, options, CliProfiles(), UpdateIo{}, shell::Interrupted);
}

}  // namespace meshwarden
