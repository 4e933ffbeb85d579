#include "meshwarden/update/inet_addr.h"

#include <cctype>

namespace meshwarden {

uint32_t InetAddr(std::string_view text) {
    uint32_t parts[4] = {};
    std::size_t count = 0;
    std::size_t i = 0;
    while (true) {
        if (count == 4 || i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
            return kInaddrNone;
        }
        unsigned base = 10;
        if (text[i] == '0') {
            base = 8;
            ++i;
            if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
                base = 16;
                ++i;
            }
        }
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            unsigned digit = 0;
            if (std::isdigit(c)) {
                digit = unsigned(c - '0');
            } else if (base == 16 && std::isxdigit(c)) {
                digit = unsigned(std::tolower(c) - 'a' + 10);
            } else {
                break;
            }
            if (digit >= base) {
                return kInaddrNone;
            }
            value = value * base + digit;
            if (value > 0xFFFFFFFFu) {
                return kInaddrNone;
            }
        }
        parts[count++] = uint32_t(value);
        if (i == text.size()) {
            break;
        }
        if (text[i] != '.') {
            return kInaddrNone;
        }
        ++i;
    }
    // The last part fills all the bits the earlier ones leave.
    static constexpr uint32_t kLastMax[] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    uint32_t host = parts[count - 1];
    if (host > kLastMax[count - 1]) {
        return kInaddrNone;
    }
    for (std::size_t p = 0; p + 1 < count; ++p) {
        if (parts[p] > 0xFF) {
            return kInaddrNone;
        }
        host |= parts[p] << (24 - 8 * p);
    }
    // Network order, as inet_addr gives it.
    return ((host & 0xFFu) << 24) | ((host & 0xFF00u) << 8) | ((host >> 8) & 0xFF00u) |
           (host >> 24);
}

}  // namespace meshwarden
