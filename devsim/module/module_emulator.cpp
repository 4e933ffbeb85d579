#include "devsim/module/module_emulator.h"

#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace devsim {

namespace {

constexpr std::string_view kUnknownCommand = "ERR: ?-Cmd\r\n";
constexpr std::string_view kBadArgs = "ERR: Bad Args\r\n";
constexpr std::string_view kFewArgs = "ERR: 2few Args\r\n";
constexpr std::string_view kManyArgs = "ERR: 2-Many Args\r\n";
constexpr std::string_view kBadAddr = "ERR: Bad Addr\r\n";
constexpr std::string_view kAccepted = "AOK\r\n";
constexpr std::string_view kNetDown = "ERR: Net IF is down\r\n";
constexpr std::string_view kMacLine = "MAC Addr=00:06:66:71:2c:4e";
constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::size_t kMaxSsid = 32;
constexpr std::size_t kMaxPass = 64;
constexpr std::size_t kWepKeyDigits = 26;

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') {
            ++i;
        }
        if (i > start) {
            words.emplace_back(line.substr(start, i - start));
        }
    }
    return words;
}

std::optional<int> ToInt(std::string_view word) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// The module's replace character: "$" typed inside a value stands for a blank.
std::string Unreplace(std::string text) {
    for (char& c : text) {
        if (c == '$') {
            c = ' ';
        }
    }
    return text;
}

bool IsHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

bool IsDottedQuad(std::string_view text) {
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const auto value = ToInt(text.substr(0, dot));
        if (!value || *value < 0 || *value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\r\n";
    }
    return out;
}

}  // namespace

ModuleEmulator::ModuleEmulator() : networks_(DefaultNetworks()) {}

void ModuleEmulator::Reset() {
    commandMode_ = false;
    joined_ = false;
    dollars_ = 0;
    line_.clear();
    lineOverflow_ = false;
    config_ = saved_;
}

void ModuleEmulator::PassThroughClosed() {
    commandMode_ = false;
    dollars_ = 0;
    line_.clear();
    lineOverflow_ = false;
}

std::string ModuleEmulator::Prompt() const {
    return knobs_.realStyle ? "<4.41> " : "<4.41>";
}

std::string ModuleEmulator::VersionLine() const {
    const char* name = "RN-171";
    switch (knobs_.type) {
        case ModuleType::kRn171:
            break;
        case ModuleType::kRn174:
            name = "RN-174";
            break;
        case ModuleType::kRnXv:
            name = "RN-XV";
            break;
        case ModuleType::kRn131:
            return "wifly-GSX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-131";
    }
    return std::string("wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on ") + name;
}

std::string ModuleEmulator::DefaultImage() const {
    return knobs_.type == ModuleType::kRn131 ? "wifly-GSX.img" : "wifly-EZX.img";
}

std::string ModuleEmulator::EndLine(std::string_view token) const {
    return std::string(token) + (knobs_.realStyle ? "\r\n" : "");
}

void ModuleEmulator::Answer(std::string text, Pieces& out) const {
    out.push_back(ModuleOutput{0, std::move(text) + Prompt()});
}

void ModuleEmulator::LateAnswer(std::string text, bool withPrompt, Pieces& out) const {
    if (knobs_.realStyle) {
        out.push_back(ModuleOutput{0, Prompt()});
        if (!text.empty()) {
            out.push_back(ModuleOutput{knobs_.lagMs, std::move(text)});
        }
        return;
    }
    out.push_back(ModuleOutput{0, std::move(text) + (withPrompt ? Prompt() : std::string())});
}

std::vector<ModuleOutput> ModuleEmulator::Input(std::string_view bytes) {
    Pieces out;
    for (char c : bytes) {
        if (!commandMode_) {
            dollars_ = c == '$' ? dollars_ + 1 : 0;
            if (dollars_ == 3) {
                dollars_ = 0;
                commandMode_ = true;
                out.push_back(ModuleOutput{0, "CMD\r\n"});
            }
            continue;
        }
        if (c == '\n') {
            continue;
        }
        if (knobs_.realStyle) {
            out.push_back(ModuleOutput{0, c == '\r' ? std::string("\r\n") : std::string(1, c)});
        }
        if (c == '\r') {
            if (lineOverflow_) {
                Answer(std::string(kUnknownCommand), out);
            } else {
                Execute(line_, out);
            }
            line_.clear();
            lineOverflow_ = false;
        } else if (line_.size() < kMaxCommandLine) {
            line_.push_back(c);
        } else {
            lineOverflow_ = true;
        }
    }
    if (knobs_.silent) {
        return {};
    }
    return Shape(std::move(out));
}

ModuleEmulator::Pieces ModuleEmulator::Shape(Pieces pieces) const {
    Pieces shaped;
    for (ModuleOutput& piece : pieces) {
        const uint32_t delay = piece.delayMs + knobs_.delayMs;
        if (knobs_.chunk == 0 || piece.bytes.size() <= knobs_.chunk) {
            shaped.push_back(ModuleOutput{delay, std::move(piece.bytes)});
            continue;
        }
        uint32_t at = delay;
        for (std::size_t i = 0; i < piece.bytes.size(); i += knobs_.chunk) {
            shaped.push_back(ModuleOutput{at, piece.bytes.substr(i, knobs_.chunk)});
            at += knobs_.chunkGapMs;
        }
    }
    return shaped;
}

void ModuleEmulator::Execute(const std::string& line, Pieces& out) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) {
        Answer("", out);
        return;
    }
    const std::string& cmd = w[0];
    if (cmd == "ver" && w.size() == 1) {
        Answer(VersionLine() + "\r\n", out);
    } else if (cmd == "exit" && w.size() == 1) {
        commandMode_ = false;
        out.push_back(ModuleOutput{0, "EXIT\r\n"});
    } else if (cmd == "save" && w.size() == 1) {
        saved_ = config_;
        Answer("Storing in config\r\n", out);
    } else if (cmd == "reboot" && w.size() == 1) {
        Reboot(out);
    } else if (cmd == "leave" && w.size() == 1) {
        joined_ = false;
        Answer("DeAuth\r\n", out);
    } else if (cmd == "scan") {
        Scan(out);
    } else if (cmd == "join") {
        if (w.size() > 2) {
            Answer(std::string(kManyArgs), out);
        } else {
            Join(w.size() == 2 ? Unreplace(w[1]) : config_.ssid, out);
        }
    } else if (cmd == "ping") {
        Ping(w, out);
    } else if (cmd == "get" && w.size() == 2 && w[1] == "ftp") {
        GetFtp(out);
    } else if (cmd == "ftp" && w.size() == 2 && w[1] == "update") {
        FtpUpdate(out);
    } else if (cmd == "set") {
        SetCommand(w, out);
    } else {
        Answer(std::string(kUnknownCommand), out);
    }
}

void ModuleEmulator::SetCommand(const std::vector<std::string>& w, Pieces& out) {
    if (w.size() < 3) {
        Answer(std::string(kFewArgs), out);
        return;
    }
    const std::string item = w[1] + " " + w[2];
    const bool known = item == "wlan ssid" || item == "wlan pass" || item == "wlan phrase" ||
                       item == "wlan key" || item == "wlan join" || item == "ip dhcp" ||
                       item == "ftp addr" || item == "ftp remote" || item == "ftp user" ||
                       item == "ftp pass" || item == "ftp dir" || item == "ftp filename" ||
                       item == "ftp timer";
    if (!known) {
        Answer(std::string(kUnknownCommand), out);
        return;
    }
    if (w.size() < 4) {
        Answer(std::string(kFewArgs), out);
        return;
    }
    if (w.size() > 4) {
        // A blank ends the value; blanks inside one are typed as "$".
        Answer(std::string(kManyArgs), out);
        return;
    }
    const std::string& value = w[3];
    const auto number = ToInt(value);
    std::string_view reply = kAccepted;
    if (item == "wlan ssid") {
        value.size() <= kMaxSsid ? void(config_.ssid = Unreplace(value)) : void(reply = kBadArgs);
    } else if (item == "wlan pass" || item == "wlan phrase") {
        value.size() <= kMaxPass ? void(config_.pass = Unreplace(value)) : void(reply = kBadArgs);
    } else if (item == "wlan key") {
        value.size() == kWepKeyDigits&& IsHex(value) ? void(config_.key = value)
                                                     : void(reply = kBadArgs);
    } else if (item == "ftp addr") {
        IsDottedQuad(value) ? void(config_.ftpAddr = value) : void(reply = kBadAddr);
    } else if (item == "ftp user") {
        config_.ftpUser = value;
    } else if (item == "ftp pass") {
        config_.ftpPass = value;
    } else if (item == "ftp dir") {
        config_.ftpDir = value;
    } else if (item == "ftp filename") {
        config_.ftpFile = value;
    } else if (!number || *number < 0) {
        reply = kBadArgs;
    } else if (item == "wlan join") {
        config_.join = *number;
    } else if (item == "ip dhcp") {
        config_.dhcp = *number;
    } else if (item == "ftp remote") {
        *number <= 65535 ? void(config_.ftpPort = *number) : void(reply = kBadArgs);
    } else {
        config_.ftpTimer = *number;
    }
    Answer(std::string(reply), out);
}

void ModuleEmulator::Scan(Pieces& out) {
    std::string listing = "\r\n";
    listing += knobs_.scan4x ? ScanCommaLines(networks_) : ScanTable(networks_);
    listing += EndLine("END:");
    LateAnswer(std::move(listing), false, out);
}

std::vector<std::string> ModuleEmulator::JoinLines(const std::string& ssid, bool* joined) const {
    *joined = false;
    const ScanNetwork* network = nullptr;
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

void ModuleEmulator::Join(std::string ssid, Pieces& out) {
    bool joined = false;
    const std::vector<std::string> lines = JoinLines(ssid, &joined);
    joined_ = joined;
    LateAnswer(Joined(lines), true, out);
}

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
    if (knobs_.realStyle) {
        out.push_back(ModuleOutput{0, tryLine});
        LateAnswer(replies, true, out);
    } else {
        Answer(tryLine + replies, out);
    }
}

void ModuleEmulator::GetFtp(Pieces& out) {
    std::ostringstream text;
    text << "FTP=" << config_.ftpAddr << ":" << config_.ftpPort << "\r\n"
         << "File=" << (config_.ftpFile.empty() ? DefaultImage() : config_.ftpFile) << "\r\n"
         << "User=" << config_.ftpUser << "\r\n"
         << "Pass=" << config_.ftpPass << "\r\n"
         << "Dir=" << config_.ftpDir << "\r\n"
         << "Timeout=" << config_.ftpTimer << "\r\n"
         << "FTP_mode=0x0\r\n";
    Answer(text.str(), out);
}

void ModuleEmulator::FtpUpdate(Pieces& out) {
    if (!joined_) {
        // The module fetches the image over its own network link, so it must be associated.
        Answer(std::string(kNetDown), out);
        return;
    }
    std::string text = "FTP connecting to " + config_.ftpAddr + "\r\n";
    std::string tail;
    switch (knobs_.ftp) {
        case FtpOutcome::kHang:
            out.push_back(ModuleOutput{0, text});
            return;
        case FtpOutcome::kFail:
            text += "FTP ERR\r\n";
            break;
        case FtpOutcome::kTimeout:
            text += "FTP timeout=" + std::to_string(config_.ftpTimer) + "\r\n";
            break;
        case FtpOutcome::kOk:
            tail = "\r\nFTP OK.\r\nUPDATE OK\r\n";
            break;
        case FtpOutcome::kBadImage:
            tail = "\r\nFTP OK.\r\nUPDATE FAIL=3\r\n";
            break;
        case FtpOutcome::kNoUpdateOk:
            tail = "\r\nFTP OK.\r\n";
            break;
    }
    if (tail.empty()) {
        LateAnswer(std::move(text), true, out);
        return;
    }
    text += "FTP file=1:";
    if (knobs_.ftpProgressMs == 0) {
        LateAnswer(text + "....." + tail, true, out);
        return;
    }
    // The transfer's dots spread over the progress time, as a module fetching an image prints.
    constexpr int kDots = 10;
    const uint32_t start = knobs_.realStyle ? knobs_.lagMs : 0;
    if (knobs_.realStyle) {
        out.push_back(ModuleOutput{0, Prompt()});
    }
    out.push_back(ModuleOutput{start, text});
    for (int i = 1; i <= kDots; ++i) {
        out.push_back(ModuleOutput{start + knobs_.ftpProgressMs * uint32_t(i) / (kDots + 1), "."});
    }
    out.push_back(ModuleOutput{start + knobs_.ftpProgressMs,
                               tail + (knobs_.realStyle ? std::string() : Prompt())});
}

void ModuleEmulator::Reboot(Pieces& out) {
    out.push_back(ModuleOutput{0, "*Reboot*\r\n"});
    config_ = saved_;
    commandMode_ = false;
    std::string banner = "\r\n" + VersionLine() + "\r\n" + std::string(kMacLine) + "\r\n";
    std::string joinText;
    joined_ = false;
    if (config_.join == 1 && !config_.ssid.empty()) {
        bool joined = false;
        joinText = Joined(JoinLines(config_.ssid, &joined));
        joined_ = joined;
    }
    if (knobs_.rebootNoReady) {
        // Stuck in its boot: the banner, and nothing after it.
        out.push_back(ModuleOutput{knobs_.lagMs, banner});
        return;
    }
    if (knobs_.realStyle) {
        out.push_back(ModuleOutput{knobs_.lagMs, banner + EndLine("*READY*")});
        if (!joinText.empty()) {
            out.push_back(ModuleOutput{2 * knobs_.lagMs, joinText});
        }
    } else {
        out.push_back(ModuleOutput{0, banner + joinText + EndLine("*READY*")});
    }
}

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
    constexpr int kMaxMs = 3600 * 1000;
    if ((name == "delay" || name == "lag") && w.size() == 2 && number && *number >= 0 &&
        *number <= kMaxMs) {
        (name == "delay" ? knobs_.delayMs : knobs_.lagMs) = static_cast<uint32_t>(*number);
        return {};
    }
    if (name == "chunk" && (w.size() == 2 || w.size() == 3) && number && *number >= 0 &&
        *number <= 4096) {
        const auto gap = w.size() == 3 ? ToInt(w[2]) : std::optional<int>(20);
        if (!gap || *gap < 0 || *gap > kMaxMs) {
            return "usage: module chunk N [GAP_MS]";
        }
        knobs_.chunk = static_cast<std::size_t>(*number);
        knobs_.chunkGapMs = static_cast<uint32_t>(*gap);
        return {};
    }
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
        std::vector<ScanNetwork> networks;
        std::string error;
        if (!ParseNetworks(text.str(), &networks, &error)) {
            return error;
        }
        networks_ = std::move(networks);
        return {};
    }
    return "unknown module knob or wrong arguments: " + std::string(line);
}

}  // namespace devsim
