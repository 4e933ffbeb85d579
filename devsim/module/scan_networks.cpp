/*
 * Turns a text description of wireless networks into a list, and prints such a list in either of
 * two scan listing formats. Parsing cuts each line into words with views into the caller's text
 * and copies them into strings only once the line has passed its checks. Both listings take
 * networks in list order, number them from 1 and translate the security name through the same code
 * table. Nothing is shared between calls, so the functions can be used in any order.
 */
#include "devsim/module/scan_networks.h"

#include <charconv>
#include <cstdio>

namespace devsim {

// The five entries cover the five security codes, 0 to 4, once each.
std::vector<ScanNetwork> DefaultNetworks() {
    return {
        {6, -48, "WPA2PSK", "20:4e:7f:08:df:85", "TALVORIN-Office"},
        {11, -61, "MIXED", "00:1a:2b:3c:4d:5e", "Kavana Kod Mosta"},
        {1, -70, "WEP", "00:0c:41:c2:56:c0", "Skladiste"},
        {9, -77, "Open", "c0:ff:ee:00:11:22", "Gosti"},
        {3, -83, "WPAv1", "00:24:01:aa:bb:cc", "Old-AP"},
    };
}

namespace {

// Cuts the first word off rest and leaves rest at the blank behind it: " 6 -48" returns "6" and
// leaves " -48". With only blanks left, both the result and rest become empty.
std::string_view NextWord(std::string_view& rest) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

// The whole word must be a number that fits an int: "-48" passes, while "6x", "+6" and an empty
// word fail.
bool ToInt(std::string_view word, int* value) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value);
    return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

// Builds the list aside and hands it over only after the last line has passed, so a bad line
// leaves *networks as it was.
bool ParseNetworks(std::string_view text, std::vector<ScanNetwork>* networks, std::string* error) {
    std::vector<ScanNetwork> parsed;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all that remains, which also ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view rest = line;
        const std::string_view first = NextWord(rest);
        if (first.empty() || first[0] == '#') {
            continue;
        }
        ScanNetwork n;
        const std::string_view rssi = NextWord(rest);
        const std::string_view security = NextWord(rest);
        const std::string_view mac = NextWord(rest);
        // Blanks before the SSID are skipped, but those inside and after it stay: "11 -61 MIXED
        // 00:1a:2b:3c:4d:5e Kavana Kod Mosta" keeps all three words as the SSID.
        const std::size_t ssidStart = rest.find_first_not_of(" \t");
        if (!ToInt(first, &n.channel) || !ToInt(rssi, &n.rssi) || security.empty() || mac.empty() ||
            ssidStart == std::string_view::npos) {
            *error = "networks line " + std::to_string(lineNumber) +
                     ": expected CHANNEL RSSI SECURITY MAC SSID";
            return false;
        }
        n.security = std::string(security);
        n.mac = std::string(mac);
        n.ssid = std::string(rest.substr(ssidStart));
        parsed.push_back(std::move(n));
    }
    *networks = std::move(parsed);
    return true;
}

// Any name not listed gives 0, the same as "Open"; the parser accepts any word as security, so a
// misspelt one is listed as open.
int SecurityCode(std::string_view security) {
    if (security == "WEP") {
        return 1;
    }
    if (security == "WPAv1") {
        return 2;
    }
    if (security == "MIXED") {
        return 3;
    }
    if (security == "WPA2PSK") {
        return 4;
    }
    return 0;
}

std::string ScanTable(const std::vector<ScanNetwork>& networks) {
    std::string out = "SCAN:Found " + std::to_string(networks.size()) + "\r\n";
    out += "Num SSID Ch RSSI Sec MAC Address Suites\r\n";
    int index = 1;
    for (const ScanNetwork& n : networks) {
        // The entry number is followed by at least two blanks, as real firmware pads it.
        char line[160];
        // The SSID is right-aligned in 18 columns: "TALVORIN-Office" has 15 characters and gets
        // three more blanks in front.
        std::snprintf(line, sizeof(line), "%2d  %18s %02d %d %7s %s   1104    %d\r\n", index++,
                      n.ssid.c_str(), n.channel, n.rssi, n.security.c_str(), n.mac.c_str(),
                      SecurityCode(n.security));
        out += line;
    }
    return out;
}

std::string ScanCommaLines(const std::vector<ScanNetwork>& networks) {
    std::string out = "SCAN:Found " + std::to_string(networks.size()) + "\r\n";
    int index = 1;
    for (const ScanNetwork& n : networks) {
        char line[160];
        // The first default network prints as
        // "01,06,-48,04,1104,28,c0,20:4e:7f:08:df:85,TALVORIN-Office". The SSID comes last, so a
        // comma inside it does not shift the other fields.
        std::snprintf(line, sizeof(line), "%02d,%02d,%02d,%02x,%04x,%02x,%02x,%s,%s\r\n", index++,
                      n.channel, n.rssi, SecurityCode(n.security), 0x1104, 0x28, 0xc0,
                      n.mac.c_str(), n.ssid.c_str());
        out += line;
    }
    return out;
}

}  // namespace devsim
