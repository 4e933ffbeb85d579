/*
 * Converts between UTF-16 and 8-bit text by way of code points. WideToMbyte walks its input twice
 * with ForEachCodePoint, once to measure and once to write, while AppendUtf8 or ToCodePage
 * produces the bytes. In the other direction DecodeUtf8 does the checking: MbyteToWide first has
 * Utf16LengthOfUtf8 pass over the whole text with it, and only then decodes, without checks of its
 * own. Nothing is kept between calls; a code page's table is fetched anew each time.
 */
#include "shell/text/encoding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/debug.h"
#include "shell/text/code_page.h"

namespace shell {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Without a NUL, find gives npos and substr returns the whole view.
std::u16string_view UpToNul(std::u16string_view text) {
    return text.substr(0, text.find(u'\0'));
}

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks UTF-16 code points; a surrogate without its partner comes out as U+FFFD.
template <typename Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            visit(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            visit(kReplacement);
        } else {
            visit(char32_t(unit));
        }
    }
}

// The limits must match the branches of AppendUtf8, since WideToMbyte reserves its result by this
// count.
std::size_t Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The lowest matching byte wins. The search starts at 1, so no character ever becomes a NUL byte,
// and an undefined entry matches nothing because kNoCharacter lies above every code point.
char ToCodePage(const std::array<char32_t, 256>& table, char32_t c) {
    for (unsigned byte = 1; byte < 256; ++byte) {
        if (table[byte] == c) {
            return char(byte);
        }
    }
    return '?';
}

// Length in UTF-16 units of strict UTF-8, or nothing when it is not valid.
std::optional<std::size_t> Utf16LengthOfUtf8(std::string_view text) {
    std::size_t units = 0;
    while (!text.empty()) {
        char32_t c;
        const std::size_t length = DecodeUtf8(text, c);
        if (length == 0) {
            return std::nullopt;
        }
        units += c >= 0x10000 ? 2 : 1;
        text.remove_prefix(length);
    }
    return units;
}

}  // namespace

std::string WideToMbyte(std::u16string_view text) {
    text = UpToNul(text);
    std::size_t length = 0;
    ForEachCodePoint(text, [&](char32_t c) { length += Utf8Length(c); });
    // Sized once, so no shorter copy of a password is left behind in freed memory.
    std::string result;
    result.reserve(length);
    ForEachCodePoint(text, [&](char32_t c) { AppendUtf8(result, c); });
    return result;
}

std::string WideToMbyte(std::u16string_view text, unsigned codePage) {
    if (codePage == kCodePageUtf8) {
        return WideToMbyte(text);
    }
    std::string result;
    text = UpToNul(text);
    if (text.empty()) {
        return result;
    }
    const auto table = CodePageTable(codePage);
    if (!table) {
        platform::DebugOutput(
            "Error in function WideToMbyte, WideCharToMultiByte failed to convert !");
        return result;
    }
    std::size_t length = 0;
    // One byte per code point, so a surrogate pair counts once and becomes a single '?' if the
    // page lacks it.
    ForEachCodePoint(text, [&](char32_t) { ++length; });
    result.reserve(length);
    ForEachCodePoint(text, [&](char32_t c) { result.push_back(ToCodePage(*table, c)); });
    return result;
}

std::optional<std::string> WideToMbyteExact(std::u16string_view text, unsigned codePage) {
    if (text.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    bool exact = true;
    if (codePage == kCodePageUtf8) {
        // A lone surrogate arrives here as U+FFFD and makes the text inexact. A U+FFFD that was in
        // the text looks the same and is refused too.
        ForEachCodePoint(text, [&](char32_t c) { exact = exact && c != kReplacement; });
        return exact ? std::optional(WideToMbyte(text)) : std::nullopt;
    }
    const auto table = CodePageTable(codePage);
    if (!table) {
        return std::nullopt;
    }
    std::string result;
    ForEachCodePoint(text, [&](char32_t c) {
        const char byte = ToCodePage(*table, c);
        // '?' is also what a missing character becomes; only a '?' typed as such is kept.
        exact = exact && (byte != '?' || c == U'?');
        result.push_back(byte);
    });
    return exact ? std::optional(std::move(result)) : std::nullopt;
}

std::u16string MbyteToWide(std::string_view text) {
    std::u16string result;
    text = UpToNul(text);
    if (text.empty()) {
        return result;
    }
    const auto units = Utf16LengthOfUtf8(text);
    if (!units) {
        platform::DebugOutput(
            "Error in function MbyteToWide, MultiByteToWideChar failed to convert !");
        return result;
    }
    result.reserve(*units);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        // The text has passed the strict check above, so the lead byte alone gives the length and
        // the reads below stay inside the text.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82
        // AC starts as 0x02, grows to 0x82 and ends as 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            result.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            result.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            result.push_back(char16_t(c));
        }
        i += length;
    }
    return result;
}

std::size_t DecodeUtf8(std::string_view text, char32_t& c) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; this is why
    // the overlong test below needs no case for length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to `length` bytes.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(k) & 0x3F);
    }
    // Known only once all bits are in: E0 80 80 gives 0, which needs no three bytes, and F4 90 80
    // 80 gives 0x110000. On such a refusal `c` has already been written, so it means something
    // only with a non-zero length.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return overlong || surrogate || c > 0x10FFFF ? 0 : length;
}

}  // namespace shell
