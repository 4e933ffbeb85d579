#include "usbhost/usb_strings.h"

#include <algorithm>

namespace usbhost {

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string DecodeStringDescriptor(const uint8_t* data, std::size_t size, std::size_t limit) {
    std::string out;
    if (data == nullptr || size < 2 || data[1] != kDescriptorTypeString) {
        return out;
    }
    const std::size_t end = std::min<std::size_t>(size, data[0]);
    for (std::size_t i = 2; i + 1 < end;) {
        uint32_t cp = data[i] | (data[i + 1] << 8);
        i += 2;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < end) {
            const uint32_t low = data[i] | (data[i + 1] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp < 0xE000)) {
            cp = '?';
        }
        std::string piece;
        AppendUtf8(piece, cp);
        if (out.size() + piece.size() > limit) {
            break;
        }
        out += piece;
    }
    return out;
}

uint16_t FirstLanguageId(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 4 || data[0] < 4 || data[1] != kDescriptorTypeString) {
        return 0;
    }
    return static_cast<uint16_t>(data[2] | (data[3] << 8));
}

}  // namespace usbhost
