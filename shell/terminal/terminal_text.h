#pragma once

#include <string>
#include <string_view>

namespace shell {

// Everything from outside shown on a terminal (the device's records, certificate fields, SSIDs,
// the module's lines and FTP fields, the service record's cells) goes through this one rule.
// Control characters (C0, DEL and C1, also C1 written in UTF-8), the bidirectional overrides,
// isolates and marks (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C), bytes that are not
// UTF-8, and the backslash that starts such a form are shown as \xNN (each byte of such a
// character), so a faulty device (or a network's name from the air) cannot move the cursor,
// change colours, retitle the terminal or reorder what the line shows, and what is shown stays
// unambiguous.
std::string ShowControlCharacters(std::string_view text);
// The same for text of several lines: each LF stays a line break.
std::string ShowControlCharactersByLine(std::string_view text);

}  // namespace shell
