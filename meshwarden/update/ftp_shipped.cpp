// The shipped values of the FTP profiles: configuration, kept out of the logic.
#include "meshwarden/update/ftp_profile.h"

namespace meshwarden {

const FtpShippedValues& FtpShippedDefaults() {
    static const FtpShippedValues values{
        QStringLiteral("Wolt846"),
        QStringLiteral("te7odar3x"),
        // A documentation address (TEST-NET-1) until a site sets its own server.
        QStringLiteral("192.0.2.21"),
    };
    return values;
}

}  // namespace meshwarden
