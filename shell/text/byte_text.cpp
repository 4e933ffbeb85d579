#include "shell/text/byte_text.h"

#include "shell/text/encoding.h"

namespace shell {
namespace {

constexpr char16_t kKeptFirst = 0xDC80;
constexpr char16_t kKeptLast = 0xDCFF;
constexpr char16_t kReplacement = 0xFFFD;

// A unit of the range alone, not the second half of a pair (whose low half can fall in it).
bool KeptAt(std::u16string_view text, std::size_t i) {
    const bool inRange = text[i] >= kKeptFirst && text[i] <= kKeptLast;
    const bool paired = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    return inRange && !paired;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out.push_back(char16_t(c));
    }
}

}  // namespace

std::u16string BytesToWide(std::string_view bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            wide.push_back(char16_t(0xDC00 + static_cast<unsigned char>(bytes[0])));
            length = 1;
        } else {
            AppendUtf16(wide, c);
        }
        bytes.remove_prefix(length);
    }
    return wide;
}

std::string WideToBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || KeptAt(text, i)) {
            bytes += WideToMbyte(text.substr(start, i - start));
            if (i < text.size()) {
                bytes.push_back(char(text[i] - 0xDC00));
            }
            start = i + 1;
        }
    }
    return bytes;
}

std::u16string KeptBytesAsReplacement(std::u16string_view text) {
    std::u16string shown(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (KeptAt(text, i)) {
            shown[i] = kReplacement;
        }
    }
    return shown;
}

bool HoldsUndecodable(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (KeptAt(text, i) || text[i] == kReplacement) {
            return true;
        }
    }
    return false;
}

bool HoldsUndecodable(std::string_view bytes) {
    while (!bytes.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0 || c == kReplacement) {
            return true;
        }
        bytes.remove_prefix(length);
    }
    return false;
}

}  // namespace shell
