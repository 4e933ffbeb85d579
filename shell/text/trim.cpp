/*
 * Trims narrow and UTF-16 text through shared templates; the public overloads only fix the
 * character type. Nothing is copied: each result is a view into the caller's text and is valid
 * only as long as that text.
 */
#include "shell/text/trim.h"

#include <algorithm>
#include <type_traits>

namespace shell {
namespace {

template <class Char>
bool InSet(Char c, std::string_view set) {
    // Unsigned before the comparison: byte 0xE9 becomes 233, not a negative number that would pass
    // as ASCII. The limit also stops U+0120 from being cut to 0x20 and taken for a blank.
    const auto code = static_cast<std::make_unsigned_t<Char>>(c);
    return code < 0x80 && set.find(char(code)) != std::string_view::npos;
}

template <class Char>
std::basic_string_view<Char> TrimRightOf(std::basic_string_view<Char> text, std::string_view set) {
    std::size_t end = text.size();
    while (end > 0 && InSet(text[end - 1], set)) {
        --end;
    }
    return text.substr(0, end);
}

template <class Char>
std::basic_string_view<Char> TrimOf(std::basic_string_view<Char> text, std::string_view set) {
    text = TrimRightOf(text, set);
    std::size_t start = 0;
    while (start < text.size() && InSet(text[start], set)) {
        ++start;
    }
    return text.substr(start);
}

}  // namespace

std::string_view Trim(std::string_view text, std::string_view set) {
    return TrimOf(text, set);
}

std::u16string_view Trim(std::u16string_view text, std::string_view set) {
    return TrimOf(text, set);
}

std::string_view TrimRight(std::string_view text, std::string_view set) {
    return TrimRightOf(text, set);
}

std::u16string_view TrimRight(std::u16string_view text, std::string_view set) {
    return TrimRightOf(text, set);
}

}  // namespace shell
