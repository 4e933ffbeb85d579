/*
 * Input feeds bytes through a two-mode state machine whose state persists between calls, so a
 * command may arrive in pieces. Each carriage return hands the gathered line to Execute, which may
 * switch the mode back. One call's replies leave joined.
 */
#include "devsim/wifi_module.h"

namespace devsim {

void MinimalWifiModule::Reset() {
    commandMode_ = false;
    dollars_ = 0;
    line_.clear();
    lineOverflow_ = false;
}

std::vector<ModuleOutput> MinimalWifiModule::Input(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (!commandMode_) {
            // Only consecutive dollars count: "$$a$" leaves 1, not 3.
            dollars_ = c == '$' ? dollars_ + 1 : 0;
            if (dollars_ == 3) {
                dollars_ = 0;
                commandMode_ = true;
                out += "CMD\r\n";
            }
            continue;
        }
        if (c == '\r') {
            // A 257th character makes the whole line an error, so its first 256 never run as a
            // command.
            out += lineOverflow_ ? "ERR: ?-Cmd\r\n" + std::string(kModulePrompt) : Execute(line_);
            line_.clear();
            lineOverflow_ = false;
        } else if (c != '\n') {
            if (line_.size() < kMaxCommandLine) {
                line_.push_back(c);
            } else {
                lineOverflow_ = true;
            }
        }
    }
    if (out.empty()) {
        return {};
    }
    return {ModuleOutput{0, std::move(out)}};
}

std::string MinimalWifiModule::Execute(const std::string& line) {
    const std::string prompt(kModulePrompt);
    if (line.empty()) {
        return prompt;
    }
    if (line == "ver") {
        return std::string(kModuleVersionLine) + "\r\n" + prompt;
    }
    if (line == "exit") {
        // Bytes after this carriage return in the same input already count as data.
        commandMode_ = false;
        return "EXIT\r\n";
    }
    return "ERR: ?-Cmd\r\n" + prompt;
}

}  // namespace devsim
