#pragma once
// The module commands that carry what a user typed, and the join's verdict.
//
// The module ends a command at CR and takes the other control bytes as typing, so a CR pasted
// into an SSID would end "set wlan ssid" early and run the rest as a command of its own ("save",
// "set ftp addr ..."). Every command with a user value is built by ValueCommand, which refuses a
// value holding a byte below 0x20 or 0x7F; the operations build all of theirs before they send
// anything. The console is the exception on purpose: it sends what was typed.

#include <optional>
#include <string>
#include <string_view>

namespace meshwarden {

class ModuleChannel;

// True when no byte of the value is below 0x20 or 0x7F.
bool IsPlainValue(std::string_view value);

// The module reads a blank as the end of a word and "$" as a blank.
std::string BlanksToDollars(std::string text);

// "<verb> <value>\r"; nothing when the value is not plain.
std::optional<std::string> ValueCommand(std::string_view verb, std::string_view value);

// Sends a prebuilt "join ...\r" and judges it. Real firmware prints its prompt at once and the
// outcome ("... FAILED", "Disconn from ...,AUTH-ERR") seconds later, so when the first reply has
// no "DHCP" the follow-up is read as well and appended to `reply`. Fails for a short write, a
// failed read, an empty first reply, or "ERR" or "FAILED" in either part.
bool JoinNetwork(ModuleChannel& channel, const std::string& command, int tries, std::string& reply);

}  // namespace meshwarden
