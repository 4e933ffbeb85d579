#pragma once
// Pure rules of the network list and the "Selected Network" fields: the scan listing, where a
// list line's SSID ends, the WEP key derived from a passphrase, and the texts of the module
// commands that carry user values.

#include <string>
#include <string_view>
#include <vector>

namespace meshwarden {

// The list lines of a scan reply, bytes that are not UTF-8 kept (shell/byte_text.h). After a header line ("num ssid ..." in any case) every line of
// at least five words is listed as its text after the entry number, less the two characters that
// follow the number. A reply without a header line lists its firmware 4.x comma-separated lines
// instead, each in the table's column form (SSID, channel, RSSI, security word, MAC); a comma line
// whose numbers do not parse (a channel that does not fit an int, say) is not listed.
std::vector<std::u16string> ScanListing(std::string_view reply);

// An optionally signed decimal integer, leading white space allowed, nothing but white space
// after the digits.
bool IsNumberText(std::u16string_view word);

struct NetworkChoice {
    std::u16string ssid;      // empty when the line has no two numeric columns
    std::u16string security;  // the fourth word of the last complete reading
};
// The SSID and security word of a list line: the SSID is every word before a channel and a
// negative RSSI column, inner blanks kept.
NetworkChoice ParseNetworkLine(std::u16string_view line);

// The first 26 upper-case hex digits of the MD5 of the passphrase's UTF-8 bytes repeated to fill
// 64 bytes (or cut to them). Empty for an empty passphrase.
std::u16string DeriveWepKey(std::u16string_view phrase);

// The clipboard text of the selected list lines: each without trailing white space, in UTF-8,
// followed by one LF.
std::string ClipboardText(const std::vector<std::u16string>& lines);

// The label 1030 text for a security word: "Auth. Mode:   WORD" ("n/a" when empty).
std::u16string AuthModeText(std::u16string_view word);
// Whether label 1030 names a WEP network (any case).
bool IsWepAuthMode(std::u16string_view authModeText);

}  // namespace meshwarden
