#include "meshwarden/update_command.h"

namespace meshwarden {

int CliUpdate(const UpdateOptions& options) {
    LinkChannel link;
    link.Bind();
    return RunUpdateCommand(link, options, CliProfiles(), UpdateIo{});
}

}  // namespace meshwarden
