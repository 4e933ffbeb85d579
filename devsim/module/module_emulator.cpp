// The emulated module's command language: the $$$ escape into command mode, line editing, and
// the commands and "set" items, each answered with its reply text and the prompt.
#include "devsim/module/module_emulator.h"

#include <charconv>
#include <optional>

#include "devsim/module/module_internal.h"

namespace devsim {

namespace {

// Runs incoming bytes through a small state machine and returns the replies as pieces with delays.
// Input waits for three "$" in a row, then collects a line until CR and gives it to Execute, which
// answers it or hands it to SetCommand or another method. They append to one Pieces list, and
// Shape applies the delay and chunk knobs at the end. Settings are changed in config_; "save"
// copies them to saved_, and Reset copies them back, so unsaved ones are lost.
constexpr std::string_view kUnknownCommand = "ERR: ?-Cmd\r\n";
constexpr std::string_view kManyArgs = "ERR: 2-Many Args\r\n";
constexpr std::string_view kBadAddr = "ERR: Bad Addr\r\n";
constexpr std::string_view kAccepted = "AOK\r\n";
constexpr std::size_t kMaxSsid = 32;
constexpr std::size_t kMaxPass = 64;
constexpr std::size_t kWepKeyDigits = 26;

// The module's replace character: "$" typed inside a value stands for a blank.
std::string Unreplace(std::string text) {
    // The swap is one for one, so a length checked on the typed text still holds afterwards. A
    // value stored this way can't keep a real "$": "my$net" becomes "my net".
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

}  // namespace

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
    // from_chars accepts a minus sign but no plus or leading blank. Testing end refuses "12a",
    // which parses as 12 and stops early; empty text and overflow set ec.
    if (ec != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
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
        // A trailing dot leaves empty text for the next round, which ToInt refuses, so "1.2.3.4."
        // fails there, while "10.0.0" fails at the final count.
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

ModuleEmulator::ModuleEmulator() : networks_(DefaultNetworks()) {}

void ModuleEmulator::Reset() {
    commandMode_ = false;
    joined_ = false;
    dollars_ = 0;
    line_.clear();
    lineOverflow_ = false;
    config_ = saved_;
}

void ModuleEmulator::DirectModeClosed() {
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

std::string ModuleEmulator::EndLine(std::string_view token) const {
    return std::string(token) + (knobs_.realStyle ? "\r\n" : "");
}

void ModuleEmulator::Answer(std::string text, Pieces& out) const {
    out.push_back(ModuleOutput{0, std::move(text) + Prompt()});
}

void ModuleEmulator::LateAnswer(std::string text, bool withPrompt, Pieces& out) const {
    // withPrompt has no effect in this style, because the prompt goes out first. With lagMs at 300
    // the prompt is at 0 and the text at 300.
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
            // The count lasts across calls, so "$$" and a later "$" still open command mode, while
            // another byte in between restarts it. In "$$$$" the fourth "$" already belongs to the
            // command line.
            dollars_ = c == '$' ? dollars_ + 1 : 0;
            if (dollars_ == 3) {
                dollars_ = 0;
                commandMode_ = true;
                out.push_back(ModuleOutput{0, "CMD\r\n"});
            }
            continue;
        }
        // CR alone ends a line. Dropping LF keeps a CR LF from starting the next command with a
        // stray character, and it isn't echoed.
        if (c == '\n') {
            continue;
        }
        if (knobs_.realStyle) {
            out.push_back(ModuleOutput{0, c == '\r' ? std::string("\r\n") : std::string(1, c)});
        }
        if (c == '\r') {
            // line_ holds just the first 256 characters by now; running that cut text could store
            // a shortened value, so the whole line is refused.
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
    // Just the output is dropped: the commands have run, so settings and command mode change even
    // while silent.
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
        // With chunk 10, gap 20 and no delay, 25 bytes go out as 10 at 0 ms, 10 at 20 ms and 5 at
        // 40 ms.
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
    // The word count is part of the match, so "ver now" falls through to the unknown-command
    // reply.
    if (cmd == "ver" && w.size() == 1) {
        Answer(VersionLine() + "\r\n", out);
    } else if (cmd == "exit" && w.size() == 1) {
        // No prompt follows, since later bytes are again scanned for "$$$".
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
    if (!knobs_.refusedSet.empty() && item == knobs_.refusedSet) {
        // Some firmware answers a refused setting with the whole command, value and all.
        Answer("ERR: set " + item + " " + value + "\r\n", out);
        return;
    }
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

}  // namespace devsim
