// The device's OBX side: request frames in, each answered (or NAKed, delayed, withheld) by a
// response frame queued for the IN pipe. What each command does is in device_commands.cpp.
#include "devsim/device/device.h"

#include "devsim/module/module_emulator.h"

#include <algorithm>
#include <filesystem>

namespace devsim {

Device::Device() : Device(std::string()) {}

Device::Device(std::string stateFile, std::unique_ptr<WifiModule> module)
    : module_(module ? std::move(module) : std::make_unique<ModuleEmulator>()),
      stateFile_(std::move(stateFile)) {
    // With an error code, exists does not throw. A missing file is no error and leaves an empty
    // store; an unreadable one leaves the store empty too, but its reason is kept in stateError_.
    std::error_code ec;
    if (!stateFile_.empty() && std::filesystem::exists(stateFile_, ec)) {
        std::string error;
        if (!store_.Load(stateFile_, &error)) {
            stateError_ = error;
        }
    }
}

Device::~Device() = default;

// ---------------------------------------------------------------- knobs

void Device::SetLatencyMs(uint32_t ms) {
    std::lock_guard lock(mu_);
    latencyMs_ = ms;
}

void Device::SetSynForMs(uint32_t ms) {
    std::lock_guard lock(mu_);
    synForMs_ = ms;
}

void Device::NakNextFrames(int n) {
    std::lock_guard lock(mu_);
    nakNext_ = std::max(n, 0);
}

void Device::CorruptNextBcc(int n) {
    std::lock_guard lock(mu_);
    corruptNext_ = std::max(n, 0);
}

void Device::SetSilent(bool silent) {
    std::lock_guard lock(mu_);
    silent_ = silent;
}

void Device::DetachAfterRequests(int n, std::function<void()> detach) {
    std::lock_guard lock(mu_);
    // With n = 2, two requests are answered and the third triggers the detach; with 0 the very
    // next one does.
    detachAfter_ = n;
    detach_ = std::move(detach);
}

std::vector<uint8_t> Device::Commands() const {
    std::lock_guard lock(mu_);
    return {commands_.begin(), commands_.end()};
}

void Device::SetTrafficLog(std::function<void(const std::string& line)> sink) {
    std::lock_guard lock(mu_);
    log_ = std::move(sink);
}

void Device::SetWakeup(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
}

// ---------------------------------------------------------------- observations

std::vector<Device::Frame> Device::Frames() const {
    std::lock_guard lock(mu_);
    return {frames_.begin(), frames_.end()};
}

int Device::FramesReceived() const {
    std::lock_guard lock(mu_);
    return framesReceived_;
}

// ---------------------------------------------------------------- internals

void Device::Changed() {
    // The callback is copied under the lock but called without it, so it may call back into the
    // device. Callers must not hold mu_, which is not recursive.
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        wake = wake_;
    }
    cv_.notify_all();
    if (wake) {
        wake();
    }
}

void Device::LogLocked(const std::string& line) {
    if (log_) {
        log_(line);
    }
}

// The caller holds mu_. The order of the checks decides which knob wins: silence, then a bad
// frame, then a forced NAK, then the detach. Only a frame that passes them all is executed and
// listed in commands_.
void Device::HandleFrameLocked(obx::RequestReader::Candidate& frame, Clock::time_point now) {
    ++framesReceived_;
    frames_.push_back(Frame{frame.bytes, frame.error});
    if (frames_.size() > kMaxObservations) {
        frames_.pop_front();
    }
    // Comes after the counting, so tests can still see frames that get no answer.
    if (silent_) {
        return;
    }
    const Clock::time_point due = now + std::chrono::milliseconds(latencyMs_);
    if (frame.error != obx::FrameError::kNone) {
        LogLocked(std::string("bad frame: ") + obx::FrameErrorName(frame.error));
        QueueLocked(due, {obx::kNak}, false);
        return;
    }
    if (nakNext_ > 0) {
        --nakNext_;
        QueueLocked(due, {obx::kNak}, false);
        return;
    }
    // Tested before the countdown below, so the request that brings the count to 0 is still
    // answered. Only a flag is set here because the lock is held, and -1 keeps the detach from
    // happening twice. Bad and NAKed frames returned earlier and do not count.
    if (detachAfter_ == 0 && detach_) {
        detachAfter_ = -1;
        detachDue_ = true;
        LogLocked("detached after the knob's requests");
        return;
    }
    if (detachAfter_ > 0) {
        --detachAfter_;
    }
    commands_.push_back(frame.request.cmd);
    if (commands_.size() > kMaxObservations) {
        commands_.pop_front();
    }
    const Reply reply = ExecuteLocked(frame.request);
    uint8_t status[obx::kStatusBytes] = {};
    if (reply.failed) {
        status[0] = kStatusFailedBit;
    }
    obx::Bytes response =
        obx::EncodeResponse(frame.request.seq, frame.request.cmd, reply.data, status);
    if (corruptNext_ > 0) {
        --corruptNext_;
        // Flipping one bit always changes the character, and doing it after encoding leaves the
        // rest of the frame correct.
        response[response.size() - 2] ^= 0x01;  // last checksum character
    }
    if (synForMs_ > 0) {
        // For 2500 ms, SYNs fall due at 0, 1000 and 2000 ms and the answer at 2500 ms plus the
        // latency. The knob is then cleared, so it affects one response only.
        for (uint32_t t = 0; t < synForMs_; t += kSynIntervalMs) {
            QueueLocked(now + std::chrono::milliseconds(t), {obx::kSyn}, false);
        }
        QueueLocked(due + std::chrono::milliseconds(synForMs_), std::move(response), false);
        synForMs_ = 0;
        return;
    }
    QueueLocked(due, std::move(response), false);
}

void Device::QueueLocked(Clock::time_point due, obx::Bytes bytes, bool raw) {
    // Output leaves in the order it was made, whatever each piece's delay.
    if (!output_.empty() && output_.back().due > due) {
        due = output_.back().due;
    }
    output_.push_back(Output{due, std::move(bytes), raw});
}

}  // namespace devsim
