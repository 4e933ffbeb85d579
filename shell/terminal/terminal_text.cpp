#include "shell/terminal/terminal_text.h"

#include <algorithm>
#include <cstdio>

#include "shell/text/encoding.h"

namespace shell {
namespace {

// The marks and overrides that reorder what follows them on the screen: a name could show as
// another name, or push the rest of the line out of order.
bool Bidirectional(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

// Length of the well-formed UTF-8 sequence at the start of `text` whose character is printable
// (not C0, DEL, C1 or a bidirectional control; the backslash is escaped too, so an escape shown
// cannot be forged), or 0.
std::size_t PrintableSequence(std::string_view text) {
    char32_t c = 0;
    const std::size_t length = shell::DecodeUtf8(text, c);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || Bidirectional(c);
    return length == 0 || control || c == U'\\' ? 0 : length;
}

}  // namespace

std::string ShowControlCharacters(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        std::size_t take = PrintableSequence(text);
        if (take > 0) {
            shown.append(text.substr(0, take));
        } else {
            // A whole character that is a control (C1 in UTF-8, a bidirectional mark) is escaped
            // byte by byte, as a byte that is not UTF-8 is.
            char32_t c = 0;
            take = std::max<std::size_t>(shell::DecodeUtf8(text, c), 1);
            for (std::size_t i = 0; i < take; ++i) {
                char escaped[5];
                std::snprintf(escaped, sizeof(escaped), "\\x%02X",
                              static_cast<unsigned char>(text[i]));
                shown.append(escaped, 4);
            }
        }
        text.remove_prefix(take);
    }
    return shown;
}

std::string ShowControlCharactersByLine(std::string_view text) {
    std::string shown;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += ShowControlCharacters(text.substr(start, end - start));
        if (end < text.size()) {
            shown.push_back('\n');
        }
        start = end + 1;
    }
    return shown;
}

}  // namespace shell
