#include "meshwarden/update/ftp_server.h"

#include <cstdint>

#include "meshwarden/update/ftp_reply.h"
#include "meshwarden/update/ftp_settings.h"
#include "meshwarden/update/inet_addr.h"

namespace meshwarden {

bool ParseFtpServer(std::string_view hostField, std::string& address, int& port) {
    port = kFtpDefaultPort;
    address = std::string(hostField);
    const std::size_t colon = address.find(':');
    if (colon != std::string::npos) {
        port = FtpPortOf(std::string_view(address).substr(colon + 1));
        address.resize(colon);
    }
    if (!address.empty() && address != "0.0.0.0") {
        const uint32_t parsed = InetAddr(address);
        if (parsed == kInaddrNone || parsed == 0) {
            return false;
        }
    }
    if (address.empty()) {
        address = "0.0.0.0";
    }
    return true;
}

}  // namespace meshwarden
