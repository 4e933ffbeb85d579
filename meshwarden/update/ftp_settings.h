#pragma once
// The module's FTP settings as the update panel shows them, and the panel's control ids and
// limits. Reading them from "get ftp" is ftp_reply; changing them is ftp_parameters.

#include <string>
#include <string_view>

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

}  // namespace meshwarden
