#pragma once
// The networks the emulated module finds, and the two listings real firmware prints of them.

#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct ScanNetwork {
    int channel = 1;
    int rssi = -60;
    std::string security;  // Open, WEP, WPAv1, WPA2PSK, MIXED
    std::string mac;
    std::string ssid;  // raw, blanks included
};

// A few networks: one open, one WEP, one with blanks in its SSID.
std::vector<ScanNetwork> DefaultNetworks();

// One network a line: "CHANNEL RSSI SECURITY MAC SSID", the SSID being the rest of the line
// (blanks kept); empty lines and lines starting with "#" are skipped. False with a reason on a
// bad line.
bool ParseNetworks(std::string_view text, std::vector<ScanNetwork>* networks, std::string* error);

// Older firmware's table: "SCAN:Found n", the header "Num SSID Ch RSSI Sec MAC Address Suites",
// one padded line per network. Each line ends in CR LF; "END:" is not included.
std::string ScanTable(const std::vector<ScanNetwork>& networks);
// Firmware 4.x: "SCAN:Found n" and comma-separated lines without a header, each ending in CR LF.
std::string ScanCommaLines(const std::vector<ScanNetwork>& networks);

// The numeric security code of the 4.x listing (0 Open, 1 WEP, 2 WPA1, 3 MIXED, 4 WPA2).
int SecurityCode(std::string_view security);

}  // namespace devsim
