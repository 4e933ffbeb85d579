#pragma once
// What the emulated module's command files share: the reply texts more than one of them gives,
// and the small parsers of a typed command line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

inline constexpr std::string_view kBadArgs = "ERR: Bad Args\r\n";
inline constexpr std::string_view kFewArgs = "ERR: 2few Args\r\n";
inline constexpr std::string_view kNetDown = "ERR: Net IF is down\r\n";

// The blank-separated words of a line.
std::vector<std::string> Words(std::string_view line);
// The whole word as a decimal number; nullopt when it is not one.
std::optional<int> ToInt(std::string_view word);
bool IsDottedQuad(std::string_view text);
// The lines, each ending in CR LF.
std::string Joined(const std::vector<std::string>& lines);

}  // namespace devsim
