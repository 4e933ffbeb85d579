#pragma once
// The firmware update's pure parts: the module's FTP settings as "get ftp" reports them, the
// server field's address and port, the FTP parameters that differ from the module's, and the
// detail text of a failure. No I/O here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meshwarden/module/module_reply.h"

namespace meshwarden {

// Controls of the update panel (template 141) and the main dialog's profile list.
inline constexpr int kIdFtpHost = 1054;
inline constexpr int kIdFtpUser = 1050;
inline constexpr int kIdFtpPass = 1051;
inline constexpr int kIdFtpFile = 1052;
inline constexpr int kIdFtpDir = 1053;
inline constexpr int kIdFtpTimeout = 1059;
inline constexpr int kIdFtpFirmware = 1060;
inline constexpr int kIdFtpDefault = 1056;
inline constexpr int kIdFtpCustom = 1061;
inline constexpr int kIdProfileList = 1010;

inline constexpr int kFtpDefaultPort = 21;
inline constexpr int kFtpTimeoutMin = 5;
inline constexpr int kFtpTimeoutMax = 50;
inline constexpr int kFtpTimeoutDefault = 25;
// The module counts its FTP time-out in eighths of a second.
inline constexpr int kFtpTimerPerSecond = 8;
inline constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;

struct FtpSettings {
    std::u16string strAddr;
    std::u16string strUser;
    std::u16string strPass;
    std::u16string strFile;
    std::u16string strDir;
    int nPort = kFtpDefaultPort;
    int nTimer = kFtpTimeoutDefault;
};

// Where GetFtpSettings shows what it read: the panel's fields and its trackbar.
class FtpFields {
  public:
    virtual ~FtpFields() = default;
    virtual void SetFieldText(int controlId, std::u16string_view text) = 0;
    virtual void SetTimeout(int seconds) = 0;
};

// Reads the key=value lines of a "get ftp" reply into `settings` (and the panel when given);
// unknown keys and lines without two words are skipped.
void ApplyFtpSettingsReply(std::string reply, FtpSettings& settings, FtpFields* panel);

// The decimal number at the start of `text` (after blanks, with a sign), as atoi reads it; a
// value outside 1..65535 (or none) is the FTP default port.
int FtpPortOf(std::string_view text);

// The time-out in seconds from the module's "Timeout" value (eighths), clamped to 5..50.
int FtpTimeoutFromTimer(std::string_view timerText);

// An IPv4 address in any form inet_addr reads ("a", "a.b", "a.b.c", "a.b.c.d"; each part
// decimal, octal with a leading 0, or hexadecimal with 0x), in network order; kInaddrNone when it
// is not one. Unlike some inet_addr implementations, nothing may follow the address.
uint32_t InetAddr(std::string_view text);

// The host field split into address and port. False when the address is neither empty,
// "0.0.0.0", nor an IPv4 address other than 0 and 255.255.255.255; an empty address becomes
// "0.0.0.0".
bool ParseFtpServer(std::string_view hostField, std::string& address, int& port);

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
// empty text fields never, then "save\r". Nothing when a text value holds a control byte.
std::optional<std::vector<std::string>> FtpParameterCommands(const FtpTarget& target,
                                                             const FtpSettings& module);

// The host and user fields' filter: blanks go; with a separator, so does every character after
// its first occurrence that is not a decimal digit.
std::u16string FilterFieldText(std::u16string_view text, char16_t separator);

// The firmware label's text for a version tag; empty when the tag is too short to show.
std::u16string FirmwareLabelText(std::string_view versionTag);

}  // namespace meshwarden
