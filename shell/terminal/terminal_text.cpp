#include "shell/terminal/terminal_text.h"

#include <algorithm>
#include <cstdio>

#include "shell/text/encoding.h"

namespace shell {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` whose character is printable
// (not C0, DEL or C1; the backslash is escaped too, so an escape shown cannot be forged), or 0.
std::size_t PrintableSequence(std::string_view text) {
    char32_t c = 0;
    const std::size_t length = shell::DecodeUtf8(text, c);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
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
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned char>(text[0]));
            shown.append(escaped, 4);
            take = 1;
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
