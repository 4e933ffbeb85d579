#include "usbhost/usbip_backend.h"

#include <charconv>
#include <string>

#include "usbhost/usbip_wire.h"

namespace usbhost {

std::optional<UsbipTarget> ParseUsbipUrl(std::string_view url) {
    const std::string_view whole = url;
    constexpr std::string_view kScheme = "usbip://";
    if (url.substr(0, kScheme.size()) != kScheme) {
        return std::nullopt;
    }
    url.remove_prefix(kScheme.size());
    // Without a bus id (or with the slash alone) the target is every device the server lists.
    const auto slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    const std::string_view busid =
        slash == std::string_view::npos ? std::string_view() : url.substr(slash + 1);
    if (busid.size() >= usbip::kBusIdSize ||
        busid.find_first_of("/ \t") != std::string_view::npos) {
        return std::nullopt;
    }
    UsbipTarget target;
    target.url = std::string(whole);
    target.busid = std::string(busid);
    bool hasPort = false;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        target.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        target.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (target.host.empty()) {
        return std::nullopt;
    }
    if (hasPort) {
        unsigned port = 0;
        const char* end = portText.data() + portText.size();
        const auto [stop, ec] = std::from_chars(portText.data(), end, port);
        if (portText.empty() || ec != std::errc() || stop != end || port == 0 || port > 65535) {
            return std::nullopt;
        }
        target.port = static_cast<uint16_t>(port);
    }
    return target;
}

}  // namespace usbhost
