#pragma once
// Pure rules for the WiFi module's replies: when a reply is complete, what counts as an error,
// which module named itself, how a reply is cut into lines, how a console line is ended and
// where the version tag sits. No I/O: the channel and the tests share them.

#include <string>
#include <string_view>
#include <vector>

namespace meshwarden {

// The end-token rule of one read. The reply must be longer than the token and end with it;
// blanks, CR and LF after the token are allowed, because real firmware ends every line in CR LF
// and prints its prompt with one blank after it. The module answers "$$$" with "CMD", so for the
// token "$$$" a reply ending in "CMD" (white space after it allowed) also counts.
bool ReplyEndsWithToken(std::string_view reply, std::string_view token);

// Empty, or "ERR" or "FAILED" anywhere (case-sensitive).
bool IsModuleError(std::string_view reply);

// Names "RN-171", "RN-174" or "RN-XV".
bool IsKnownModule(std::string_view reply);

// The first known module type the reply names, or empty.
std::string_view KnownModuleName(std::string_view reply);

// CR becomes LF, runs of LF become one; the lines up to the first empty one. A reply that begins
// with a line break therefore gives no lines.
std::vector<std::string> SplitReplyLines(std::string_view reply);

// The console's text as it goes to the module: trimmed; a typed "\r" at the very end becomes CR,
// a typed "\0" at the very end is dropped with no line end, anything else gets CR. UTF-8. Empty
// when there is nothing to send.
std::string ConsoleCommandBytes(std::u16string_view text);

// The reply with its secrets masked: real firmware echoes each command, so the argument of
// "set wlan pass", "set wlan phrase", "set wlan key" and "set ftp pass" (up to the line's end)
// becomes "****", and so does every occurrence of one of `secrets` (as typed or with its blanks
// as "$"). The module's own words stay.
std::string MaskSecrets(std::string_view reply, const std::vector<std::string>& secrets = {});

// A failure's detail line from the module's last reply: masked, trimmed, one LF per line break,
// bytes that are not UTF-8 kept (shell/byte_text.h).
std::u16string ReplyDetail(std::string_view reply, const std::vector<std::string>& secrets = {});

// The version tag of a trimmed version reply: from the first "<" (not at position 0) to the next
// ">", both included; empty when there is none.
std::string VersionTagOf(std::string_view trimmedReply);

}  // namespace meshwarden
