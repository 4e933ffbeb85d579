/*
 * Binds a fresh LinkChannel, runs the update with the command line's profiles and returns its exit
 * code.
 */
#include "meshwarden/update_command.h"

#include "shell/interrupt.h"

namespace meshwarden {

int CliUpdate(const UpdateOptions& options) {
    LinkChannel link;
    link.Bind();
    UpdateIo io;
    io.stop = shell::Interrupted;
    return RunUpdateCommand(link, options, CliProfiles(), io);
}

}  // namespace meshwarden
