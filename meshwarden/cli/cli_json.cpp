#include "meshwarden/cli/cli_json.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "meshwarden/module/module_reply.h"
#include "meshwarden/wifi/network_text.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

// Keys in the order the text output shows the facts.
using Json = nlohmann::ordered_json;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// Skips leading blanks, returns the word and moves rest to just behind it: "  6 -71" gives "6" and
// leaves " -71". When only blanks are left the result is empty and rest ends up empty.
std::u16string_view NextWord(std::u16string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && IsBlank(rest[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < rest.size() && !IsBlank(rest[end])) {
        ++end;
    }
    const std::u16string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

// A column the module printed as a decimal number; none when it is not one or does not fit.
std::optional<int> Number(std::u16string_view word) {
    std::string narrow;
    for (char16_t c : word) {
        // Checked before the narrowing cast, which would drop the high byte: U+0136 would turn
        // into 0x36, the digit "6".
        if (c > 0x7F) {
            return std::nullopt;
        }
        narrow.push_back(char(c));
    }
    // from_chars accepts a minus sign but no plus, so "+5" has to lose its sign to be read as 5.
    if (!narrow.empty() && narrow[0] == '+') {
        narrow.erase(0, 1);
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // The whole word must be a number: "11x" stops before the x and is refused, and a value too
    // large for int sets ec.
    if (ec != std::errc() || end != narrow.data() + narrow.size() || narrow.empty()) {
        return std::nullopt;
    }
    return value;
}

// Text from the module: control bytes, bytes that are not UTF-8 and the backslash as \xNN.
Json OrNull(const std::optional<std::u16string>& text) {
    return text ? Json(shell::ShowControlCharacters(shell::WideToBytes(*text))) : Json(nullptr);
}

// The SSID's own bytes, for a name that is not text.
Json HexOrNull(const std::optional<std::u16string>& text) {
    if (!text) {
        return nullptr;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : shell::WideToBytes(*text)) {
        hex.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
        hex.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
    }
    return hex;
}

Json OrNull(const std::optional<int>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// An empty text counts as absent here, while the optional overload above writes a present but
// empty text as "".
Json OrNull(std::string_view text) {
    return text.empty() ? Json(nullptr) : Json(std::string(text));
}

std::string Dump(const Json& document) {
    // Replace, not throw, should a text ever not be UTF-8.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

ListedNetwork ParseListedNetwork(std::u16string_view line) {
    ListedNetwork network;
    network.line = std::u16string(line);
    const std::u16string_view trimmed = shell::Trim(line);
    // The SSID is what the double-click takes: every word before the channel and the negative
    // RSSI column. The columns follow it in the list's order.
    const NetworkChoice choice = ParseNetworkLine(trimmed);
    // A line that is not a network, such as a message in the list, keeps only its text; its
    // columns become null.
    if (choice.ssid.empty()) {
        return network;
    }
    // Skips as many characters as the SSID has, which relies on the SSID being the unchanged start
    // of the trimmed line. For "My Net 6 -71 WPA2PSK" the rest is " 6 -71 WPA2PSK".
    std::u16string_view rest = trimmed.substr(choice.ssid.size());
    network.ssid = choice.ssid;
    // NextWord uses up the word even when Number refuses it, so a bad channel leaves the later
    // columns in their places.
    network.channel = Number(NextWord(rest));
    network.rssi = Number(NextWord(rest));
    if (const std::u16string_view security = NextWord(rest); !security.empty()) {
        network.security = std::u16string(security);
    }
    if (const std::u16string_view mac = NextWord(rest); !mac.empty()) {
        network.mac = std::u16string(mac);
    }
    return network;
}

std::string ScanJson(const std::vector<std::u16string>& lines, std::u16string_view error) {
    Json networks = Json::array();
    for (const std::u16string& line : lines) {
        const ListedNetwork n = ParseListedNetwork(line);
        networks.push_back({{"ssid", OrNull(n.ssid)},
                            {"ssid_bytes", HexOrNull(n.ssid)},
                            {"channel", OrNull(n.channel)},
                            {"rssi", OrNull(n.rssi)},
                            {"security", OrNull(n.security)},
                            {"mac", OrNull(n.mac)},
                            {"line", shell::ShowControlCharacters(shell::WideToBytes(n.line))}});
    }
    return Dump({{"networks", networks}, {"error", OrNull(shell::WideToMbyte(error))}});
}

std::string StatusJson(const StatusFacts& facts) {
    return Dump({{"connection", shell::WideToMbyte(facts.connection)},
                 {"connected", facts.connected},
                 {"version", OrNull(facts.version)},
                 {"type", OrNull(facts.type)},
                 {"error", OrNull(shell::WideToMbyte(facts.error))}});
}

}  // namespace meshwarden
