#pragma once
// Phase 2 of the firmware update: the FTP parameters the module must take, each command with the
// test its reply must pass. No I/O here.

#include <optional>
#include <string>
#include <vector>

#include "meshwarden/update/ftp_settings.h"
#include "meshwarden/update/reply_test.h"

namespace meshwarden {

// What the panel holds for phase 2, already converted and checked.
struct FtpTarget {
    std::string address;  // UTF-8
    int port = kFtpDefaultPort;
    std::u16string user;
    std::u16string pass;
    std::u16string dir;
    std::u16string file;
    int timeout = kFtpTimeoutDefault;
};

// The commands of phase 2: each parameter only where it differs from what the module reported,
// empty text fields never, each answered by "AOK"; then "save\r", answered by anything but an
// error. Nothing when a text value holds a control byte.
std::optional<std::vector<TestedCommand>> FtpParameterCommands(const FtpTarget& target,
                                                               const FtpSettings& module);

}  // namespace meshwarden
