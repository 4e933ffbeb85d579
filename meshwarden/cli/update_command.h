#pragma once
// `meshwarden-cli update`: the firmware update from the command line, with the same logic as
// the dialog's update panel. The fields start as the panel's do (what the module reports), a
// profile fills them as the panel's buttons do, and each option overrides one field.
//
// Secrets never come from the command line: the network passphrase from MESHWARDEN_PASSPHRASE,
// else one line of standard input (empty for none), as save and test take it; the FTP password
// from MESHWARDEN_FTP_PASSWORD, or with --ftp-password-stdin from the next line of standard
// input, else the field's value.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "meshwarden/cli/cli_commands.h"
#include "meshwarden/cli/update_options.h"
#include "meshwarden/update/firmware_update.h"

namespace meshwarden {

// A preset's fields (UTF-8), as the panel's Default and Custom buttons fill them.
struct ProfileFields {
    std::string host, user, pass, file, dir;
    int timeout = kFtpTimeoutDefault;
    // The custom profile's password came from the secret store (not its shipped default).
    bool passStored = true;
};
// Empty when this build has no profiles (the settings and the secret store need Qt).
struct ProfileSource {
    // Reads what may block (the secret store, within its time limit) before the device's
    // pass-through is opened; optional.
    std::function<void(bool custom)> prepare;
    std::function<ProfileFields(bool custom, bool knownModule)> fields;
    explicit operator bool() const { return bool(fields); }
};
ProfileSource CliProfiles();

struct UpdateIo {
    std::FILE* in = stdin;
    std::FILE* out = stdout;  // the result line
    std::FILE* err = stderr;
    // The environment (getenv by default).
    std::function<const char*(const char*)> env;
};

// Runs the update on a bound link: waits for the device, opens direct mode, reads the module's
// FTP settings, fills and overrides the fields, updates, and leaves direct mode. Progress and
// errors go to `io.err`. Exit code. `stop` true (a signal) ends the update at its next read of
// the module; the pass-through is closed all the same.
int RunUpdateCommand(LinkChannel& link, const UpdateOptions& options, const ProfileSource& profiles,
                     const UpdateIo& io, const LinkChannel::StopFn& stop = {});

}  // namespace meshwarden

namespace meshwarden {

// The update subcommand on the link driver beside the program.
int CliUpdate(const UpdateOptions& options);

}  // namespace meshwarden
