// The module on the air: the scan listing, joining a network (also what a reboot's auto-join
// prints), and ping.
#include "devsim/module/module_emulator.h"

#include "devsim/module/module_internal.h"

namespace devsim {

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

}  // namespace

// Every line gets its CR LF, the last one included, so further text can be appended straight after
// the result.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\r\n";
    }
    return out;
}

// The listing functions stop after the last network, so the closing "END:" is added here for
// either format.
void ModuleEmulator::Scan(Pieces& out) {
    std::string listing = "\r\n";
    listing += knobs_.scan4x ? ScanCommaLines(networks_) : ScanTable(networks_);
    listing += EndLine("END:");
    LateAnswer(std::move(listing), false, out);
}

// Works out the text and the outcome without touching joined_; Join and Reboot store the outcome
// themselves. *joined starts false and turns true only at the end, so both early returns report a
// failed join.
std::vector<std::string> ModuleEmulator::JoinLines(const std::string& ssid, bool* joined) const {
    *joined = false;
    const ScanNetwork* network = nullptr;
    // With two networks of the same SSID the first in the list wins, and its channel and security
    // are used.
    for (const ScanNetwork& n : networks_) {
        if (n.ssid == ssid) {
            network = &n;
            break;
        }
    }
    if (network == nullptr || ssid.empty() || knobs_.joinFails) {
        return {"Auto-Assoc " + ssid + " chan=0 mode=NONE FAILED"};
    }
    std::vector<std::string> lines = {"Auto-Assoc " + ssid +
                                          " chan=" + std::to_string(network->channel) +
                                          " mode=" + network->security + " SCAN OK",
                                      "Joining " + ssid + " now.."};
    // WEP looks at the key, Open at nothing, and any other security at the passphrase. Only
    // emptiness is tested: a "WPA2PSK" network with an empty pass ends in AUTH-ERR even if a key
    // is set.
    const bool needsKey = network->security == "WEP";
    const bool needsPass = network->security != "Open" && !needsKey;
    if ((needsKey && config_.key.empty()) || (needsPass && config_.pass.empty())) {
        lines.push_back("Disconn from " + ssid + ",AUTH-ERR");
        return lines;
    }
    lines.push_back("Associated!");
    if (config_.dhcp == 1) {
        lines.insert(lines.end(),
                     {"DHCP: Start", "DHCP in 4920ms, lease=86400s", "IF=UP", "DHCP=ON",
                      "IP=192.168.1.57:2000", "NM=255.255.255.0", "GW=192.168.1.1"});
    } else {
        lines.insert(lines.end(), {"IF=UP", "DHCP=OFF", "IP=0.0.0.0:2000"});
    }
    lines.push_back("Listen on 2000");
    *joined = true;
    return lines;
}

// joined_ takes the result either way, so a failed join also ends an earlier association.
void ModuleEmulator::Join(std::string ssid, Pieces& out) {
    bool joined = false;
    const std::vector<std::string> lines = JoinLines(ssid, &joined);
    joined_ = joined;
    LateAnswer(Joined(lines), true, out);
}

// The checks run in a fixed order that decides which error is seen: a host name other than
// "localhost" gets the resolve error even while the network is down, and a bad count is reported
// only once joined.
void ModuleEmulator::Ping(const std::vector<std::string>& w, Pieces& out) {
    if (w.size() < 2) {
        Answer(std::string(kFewArgs), out);
        return;
    }
    const std::string& host = w[1];
    std::string address;
    if (host == "localhost") {
        address = kLoopback;
    } else if (IsDottedQuad(host)) {
        address = host;
    } else {
        Answer("*ERR: IP Addr Resolve\r\n", out);
        return;
    }
    if (!joined_) {
        Answer(std::string(kNetDown), out);
        return;
    }
    const auto count = w.size() > 2 ? ToInt(w[2]) : std::optional<int>(1);
    if (!count || *count < 1 || *count > 100) {
        Answer(std::string(kBadArgs), out);
        return;
    }
    std::string replies;
    for (int i = 0; i < *count; ++i) {
        replies += "PING reply from " + address + "\r\n";
    }
    const std::string tryLine = "Ping try (len=32) " + address + "\r\n";
    // In real style the try line goes out at once and the replies follow as a late answer;
    // otherwise both form one answer.
    if (knobs_.realStyle) {
        out.push_back(ModuleOutput{0, tryLine});
        LateAnswer(replies, true, out);
    } else {
        Answer(tryLine + replies, out);
    }
}

}  // namespace devsim
