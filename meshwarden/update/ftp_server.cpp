#include "meshwarden/update/ftp_server.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "meshwarden/update/ftp_reply.h"
#include "meshwarden/update/ftp_settings.h"
#include "meshwarden/update/inet_addr.h"

namespace meshwarden {

namespace {

// Decimal digits only, at most `maxDigits`, no leading zero (which some readers take for octal);
// the value, or -1.
long PlainNumber(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits ||
        text.find_first_not_of("0123456789") != std::string_view::npos ||
        (text.size() > 1 && text[0] == '0')) {
        return -1;
    }
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

bool DottedDecimal(std::string_view address) {
    int parts = 0;
    bool numbers = true;
    for (std::size_t start = 0; numbers && start <= address.size(); ++parts) {
        const std::size_t dot = std::min(address.find('.', start), address.size());
        const long part = PlainNumber(address.substr(start, dot - start), 3);
        numbers = part >= 0 && part <= 255;
        start = dot + 1;
    }
    return numbers && parts == 4;
}

}  // namespace

FtpHostProblem ReadFtpServer(std::string_view hostField, bool exact, std::string& address,
                             int& port) {
    port = kFtpDefaultPort;
    address = std::string(hostField);
    const std::size_t colon = address.find(':');
    if (colon != std::string::npos) {
        const std::string_view portText = std::string_view(hostField).substr(colon + 1);
        if (exact) {
            const long given = PlainNumber(portText, 5);
            if (given < 1 || given > 65535) {
                return FtpHostProblem::Port;
            }
        }
        port = FtpPortOf(portText);
        address.resize(colon);
    }
    if (exact && !DottedDecimal(address)) {
        return FtpHostProblem::Address;
    }
    if (!address.empty() && address != "0.0.0.0") {
        const uint32_t parsed = InetAddr(address);
        if (parsed == kInaddrNone || parsed == 0) {
            return FtpHostProblem::Address;
        }
    }
    if (address.empty()) {
        address = "0.0.0.0";
    }
    return FtpHostProblem::None;
}

bool ParseFtpServer(std::string_view hostField, std::string& address, int& port) {
    return ReadFtpServer(hostField, false, address, port) == FtpHostProblem::None;
}

}  // namespace meshwarden
