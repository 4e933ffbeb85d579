// Direct mode to the WiFi module: bytes go to the module until "QUITTT", and its answers
// are queued for the IN pipe as raw output.
#include "devsim/device/device.h"

#include <algorithm>
#include <cstdio>

namespace devsim {

namespace {

// Module traffic as readable text: CR, LF and other control bytes escaped.
std::string Escaped(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- knobs

void Device::SetResetKeepsDirectMode(bool keep) {
    std::lock_guard lock(mu_);
    resetKeepsDirectMode_ = keep;
}

void Device::SetKeepStaleModuleOutput(bool keep) {
    std::lock_guard lock(mu_);
    keepStaleOutput_ = keep;
}

std::string Device::ModuleKnob(std::string_view line) {
    std::lock_guard lock(mu_);
    return module_->Knob(line);
}

std::string Device::ModuleSetting(std::string_view name) const {
    std::lock_guard lock(mu_);
    return module_->Setting(name);
}

// ---------------------------------------------------------------- observations

bool Device::DirectModeOpen() const {
    std::lock_guard lock(mu_);
    return directMode_;
}

// ---------------------------------------------------------------- internals

void Device::FeedLocked(const uint8_t* data, std::size_t size, Clock::time_point now) {
    std::string toModule;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (directMode_) {
            if (byte == static_cast<uint8_t>(kDirectModeEnd[quitMatched_])) {
                if (++quitMatched_ == kDirectModeEnd.size()) {
                    FeedModuleLocked(toModule, now);
                    toModule.clear();
                    CloseDirectModeLocked();
                }
                continue;
            }
            // A false start of the end marker was module input after all. 'Q' occurs only at
            // the marker's start, so the byte that broke the match can only begin a new one.
            toModule.append(kDirectModeEnd.substr(0, quitMatched_));
            quitMatched_ = 0;
            if (byte == static_cast<uint8_t>(kDirectModeEnd[0])) {
                quitMatched_ = 1;
            } else {
                toModule.push_back(static_cast<char>(byte));
            }
            continue;
        }
        obx::RequestReader::Candidate frame;
        if (reader_.Push(byte, i + 1 == size, &frame)) {
            HandleFrameLocked(frame, now);
        }
    }
    FeedModuleLocked(toModule, now);
}

void Device::CloseDirectModeLocked() {
    quitMatched_ = 0;
    directMode_ = false;
    module_->DirectModeClosed();
    // The module's output comes back only while direct mode is open: what it had not yet
    // sent would otherwise reach the host as the answer to its next request.
    std::size_t dropped = 0;
    if (!keepStaleOutput_) {
        const auto stale = std::remove_if(output_.begin(), output_.end(),
                                          [](const Output& out) { return out.raw; });
        for (auto it = stale; it != output_.end(); ++it) {
            dropped += it->bytes.size();
        }
        output_.erase(stale, output_.end());
    }
    LogLocked(dropped == 0 ? std::string("pass-through closed")
                           : "pass-through closed, " + std::to_string(dropped) +
                                 " bytes of module output dropped");
}

void Device::FeedModuleLocked(const std::string& bytes, Clock::time_point now) {
    if (bytes.empty()) {
        return;
    }
    LogLocked("module < " + Escaped(bytes));
    for (ModuleOutput& out : module_->Input(bytes)) {
        LogLocked("module > " + Escaped(out.bytes));
        const auto due =
            now + std::chrono::milliseconds(latencyMs_) + std::chrono::milliseconds(out.delayMs);
        QueueLocked(due, obx::Bytes(out.bytes.begin(), out.bytes.end()), true);
    }
}

}  // namespace devsim
