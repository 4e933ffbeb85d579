#pragma once
// Trimming as the loader does it: "white space" is blank, tab, CR, LF, vertical tab and form
// feed; the narrower trim set (blank, CR, LF, tab) is named where it applies.

#include <string>
#include <string_view>

namespace quillmount {

inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
inline constexpr std::string_view kTrimSet = " \r\n\t";

template <class Char>
std::basic_string<Char> Trimmed(std::basic_string_view<Char> text, std::string_view set) {
    auto in = [&](Char c) { return c < 0x80 && set.find(char(c)) != std::string_view::npos; };
    std::size_t end = text.size();
    while (end > 0 && in(text[end - 1])) {
        --end;
    }
    std::size_t start = 0;
    while (start < end && in(text[start])) {
        ++start;
    }
    return std::basic_string<Char>(text.substr(start, end - start));
}

inline std::u16string Trimmed(std::u16string_view text, std::string_view set = kWhiteSpace) {
    return Trimmed<char16_t>(text, set);
}
inline std::string Trimmed(std::string_view text, std::string_view set = kWhiteSpace) {
    return Trimmed<char>(text, set);
}

}  // namespace quillmount
