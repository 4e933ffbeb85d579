#pragma once
// The module's answer to "get ftp": key=value lines for the server, the credentials, the image's
// file and folder and the time-out. No I/O here.

#include <string>
#include <string_view>

#include "meshwarden/update/ftp_settings.h"

namespace meshwarden {

// Reads the key=value lines of a "get ftp" reply into `settings` (and the panel when given);
// unknown keys and lines without two words are skipped.
void ApplyFtpSettingsReply(std::string reply, FtpSettings& settings, FtpFields* panel);

// The decimal number at the start of `text` (after blanks, with a sign), as atoi reads it; a
// value outside 1..65535 (or none) is the FTP default port.
int FtpPortOf(std::string_view text);

// The time-out in seconds from the module's "Timeout" value (eighths), clamped to 5..50.
int FtpTimeoutFromTimer(std::string_view timerText);

}  // namespace meshwarden
