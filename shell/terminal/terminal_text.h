#pragma once

#include <string>
#include <string_view>

namespace shell {

// Text from the device or the module behind it, safe to print: control characters (C0, DEL and
// C1), bytes that are not UTF-8, and the backslash that starts such a form are shown as \xNN, so
// a faulty device (or a network's name from the air) cannot move the cursor, change colours or
// retitle the terminal, and what is shown stays unambiguous.
std::string ShowControlCharacters(std::string_view text);
// The same for text of several lines: each LF stays a line break.
std::string ShowControlCharactersByLine(std::string_view text);

}  // namespace shell
