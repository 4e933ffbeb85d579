#include <charconv>

#include "usbhost/libusb_backend.h"

namespace usbhost {

std::optional<UsbId> ParseUsbId(std::string_view text) {
    const auto hex4 = [](std::string_view part, uint16_t& out) {
        if (part.size() != 4) {
            return false;
        }
        unsigned value = 0;
        const char* end = part.data() + part.size();
        const auto [stop, ec] = std::from_chars(part.data(), end, value, 16);
        if (ec != std::errc() || stop != end) {
            return false;
        }
        out = static_cast<uint16_t>(value);
        return true;
    };
    const auto colon = text.find(':');
    UsbId id;
    if (colon == std::string_view::npos || !hex4(text.substr(0, colon), id.vendorId) ||
        !hex4(text.substr(colon + 1), id.productId)) {
        return std::nullopt;
    }
    return id;
}

}  // namespace usbhost
