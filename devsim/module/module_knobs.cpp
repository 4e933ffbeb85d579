// What tests turn and read on the emulated module: the knob commands and the settings readout.
#include "devsim/module/module_emulator.h"

#include <fstream>
#include <map>
#include <sstream>

#include "devsim/module/module_internal.h"

namespace devsim {

// Gives tests a text way to read the module's settings and to change how it behaves. Setting looks
// a name up in a table built on each call from config_, or from saved_ when the name starts with
// "saved ". Knob splits its line into words and tries the knob names in turn, storing the result
// for later commands to act on; it returns empty text on success and a message otherwise. Reset
// leaves knobs and networks alone, so they last until changed or until the factory knob restores
// them.
std::string ModuleEmulator::Setting(std::string_view name) const {
    const bool saved = name.rfind("saved ", 0) == 0;
    const ModuleConfig& c = saved ? saved_ : config_;
    if (saved) {
        name.remove_prefix(6);
    }
    const std::map<std::string_view, std::string> values = {
        {"wlan ssid", c.ssid},
        {"wlan pass", c.pass},
        {"wlan key", c.key},
        {"wlan join", std::to_string(c.join)},
        {"ip dhcp", std::to_string(c.dhcp)},
        {"ftp addr", c.ftpAddr},
        {"ftp remote", std::to_string(c.ftpPort)},
        {"ftp user", c.ftpUser},
        {"ftp pass", c.ftpPass},
        {"ftp dir", c.ftpDir},
        {"ftp filename", c.ftpFile.empty() ? DefaultImage() : c.ftpFile},
        {"ftp timer", std::to_string(c.ftpTimer)},
        {"joined", joined_ ? "1" : "0"},
        {"command mode", commandMode_ ? "1" : "0"},
    };
    // An unknown name gives the same empty text as a setting that is empty.
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

std::string ModuleEmulator::Knob(std::string_view line) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) {
        return "module: empty knob";
    }
    const std::string& name = w[0];
    const std::string value = w.size() > 1 ? w[1] : std::string();
    const auto number = ToInt(value);
    // Sets the flag when exactly one argument follows and matches; otherwise the flag keeps its
    // value. "style real" stores true, "style" alone returns the usage text.
    const auto onOff = [&](bool* flag, const char* on, const char* off) -> std::string {
        if (w.size() == 2 && value == on) {
            *flag = true;
        } else if (w.size() == 2 && value == off) {
            *flag = false;
        } else {
            return "usage: module " + name + " " + on + "|" + off;
        }
        return {};
    };
    if (name == "factory" && w.size() == 1) {
        knobs_ = ModuleKnobs();
        networks_ = DefaultNetworks();
        // saved_ has to be new before Reset runs, because Reset copies it into config_.
        config_ = saved_ = ModuleConfig();
        Reset();
        return {};
    }
    if (name == "style") {
        return onOff(&knobs_.realStyle, "real", "plain");
    }
    if (name == "scanformat") {
        return onOff(&knobs_.scan4x, "4x", "table");
    }
    if (name == "silent") {
        return onOff(&knobs_.silent, "on", "off");
    }
    if (name == "join") {
        return onOff(&knobs_.joinFails, "fail", "ok");
    }
    if (name == "type" && w.size() == 2) {
        const std::map<std::string, ModuleType> types = {{"RN-171", ModuleType::kRn171},
                                                         {"RN-174", ModuleType::kRn174},
                                                         {"RN-XV", ModuleType::kRnXv},
                                                         {"RN-131", ModuleType::kRn131}};
        const auto it = types.find(value);
        if (it == types.end()) {
            return "usage: module type RN-171|RN-174|RN-XV|RN-131";
        }
        knobs_.type = it->second;
        return {};
    }
    if (name == "ftp" && w.size() == 2) {
        const std::map<std::string, FtpOutcome> outcomes = {
            {"ok", FtpOutcome::kOk},           {"fail", FtpOutcome::kFail},
            {"timeout", FtpOutcome::kTimeout}, {"badimage", FtpOutcome::kBadImage},
            {"hang", FtpOutcome::kHang},       {"noupdateok", FtpOutcome::kNoUpdateOk}};
        const auto it = outcomes.find(value);
        if (it == outcomes.end()) {
            return "usage: module ftp ok|fail|timeout|badimage|hang|noupdateok";
        }
        knobs_.ftp = it->second;
        return {};
    }
    // One hour, 3,600,000 ms, which fits both int and the uint32_t fields.
    constexpr int kMaxMs = 3600 * 1000;
    if ((name == "delay" || name == "lag") && w.size() == 2 && number && *number >= 0 &&
        *number <= kMaxMs) {
        (name == "delay" ? knobs_.delayMs : knobs_.lagMs) = static_cast<uint32_t>(*number);
        return {};
    }
    if (name == "chunk" && (w.size() == 2 || w.size() == 3) && number && *number >= 0 &&
        *number <= 4096) {
        // Without a gap argument the gap goes back to 20 rather than keeping the last one. Both
        // numbers are checked before either is stored, so "chunk 8 x" changes nothing.
        const auto gap = w.size() == 3 ? ToInt(w[2]) : std::optional<int>(20);
        if (!gap || *gap < 0 || *gap > kMaxMs) {
            return "usage: module chunk N [GAP_MS]";
        }
        knobs_.chunk = static_cast<std::size_t>(*number);
        knobs_.chunkGapMs = static_cast<uint32_t>(*gap);
        return {};
    }
    // Has to stand before the file form below, or "default" would be opened as a file.
    if (name == "networks" && w.size() == 2 && value == "default") {
        networks_ = DefaultNetworks();
        return {};
    }
    if (name == "ftpprogress" && w.size() == 2 && number && *number >= 0 && *number <= kMaxMs) {
        knobs_.ftpProgressMs = static_cast<uint32_t>(*number);
        return {};
    }
    if (name == "reboot") {
        return onOff(&knobs_.rebootNoReady, "noready", "ok");
    }
    if (name == "networks" && w.size() == 2) {
        std::ifstream file(value);
        if (!file) {
            return "cannot read " + value;
        }
        std::stringstream text;
        text << file.rdbuf();
        // Parsed into a local list so that a file with an error leaves the current networks in
        // place.
        std::vector<ScanNetwork> networks;
        std::string error;
        if (!ParseNetworks(text.str(), &networks, &error)) {
            return error;
        }
        networks_ = std::move(networks);
        return {};
    }
    // Known knobs arrive here too when their value is out of range or the word count is off:
    // "delay -5" and a networks path containing a blank both end in this message.
    return "unknown module knob or wrong arguments: " + std::string(line);
}

}  // namespace devsim
