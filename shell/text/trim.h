#pragma once
// Trimming by a set of characters, which both programs share. Each caller names the set it trims;
// the sets below are the two in use.

#include <string>
#include <string_view>

namespace shell {

// Blank, CR, LF and tab: the trim of fields, settings and device and module replies.
inline constexpr std::string_view kTrimSet = " \r\n\t";
// Blank, tab, CR, LF, vertical tab and form feed: what the certificate loader calls white space.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// `text` without the characters of `set` at its ends. The set is ASCII; in UTF-16 text only
// those characters match.
std::string_view Trim(std::string_view text, std::string_view set = kTrimSet);
std::u16string_view Trim(std::u16string_view text, std::string_view set = kTrimSet);
std::string_view TrimRight(std::string_view text, std::string_view set = kTrimSet);
std::u16string_view TrimRight(std::u16string_view text, std::string_view set = kTrimSet);

}  // namespace shell
