#pragma once
// meshwarden-cli --json: the facts of `status` and `scan` as one JSON document each, with key
// names that scripts may rely on (listed in meshwarden-cli(1)). Pure: no I/O.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meshwarden {

// One line of the network list taken apart into its columns. The fields a line does not yield
// stay empty; the line itself is always kept.
struct ListedNetwork {
    std::u16string line;
    std::optional<std::u16string> ssid;
    std::optional<int> channel;
    std::optional<int> rssi;
    std::optional<std::u16string> security;
    std::optional<std::u16string> mac;
};
ListedNetwork ParseListedNetwork(std::u16string_view line);

// {"networks": [{"ssid", "ssid_bytes", "channel", "rssi", "security", "mac", "line"}, ...],
// "error"}. Texts from the module are escaped as the terminal shows them (\xNN); "ssid_bytes" is
// the SSID's bytes in hexadecimal, so a name that is not UTF-8 is not lost.
std::string ScanJson(const std::vector<std::u16string>& lines, std::u16string_view error);

struct StatusFacts {
    std::u16string connection;  // the status line's text
    bool connected = false;
    std::string version;    // the version tag, empty when unknown
    std::string_view type;  // the known module type, empty when unknown
    std::u16string error;   // the failure's message, empty on success
};
// {"connection", "connected", "version", "type", "error"}
std::string StatusJson(const StatusFacts& facts);

}  // namespace meshwarden
