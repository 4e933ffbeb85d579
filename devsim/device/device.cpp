#include "devsim/device/device.h"

#include "devsim/module/module_emulator.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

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

std::string Hex(const uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size * 3);
    char byte[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof(byte), i == 0 ? "%02X" : " %02X", data[i]);
        out += byte;
    }
    return out;
}

int SlotOfCheck(uint8_t cmd) {
    switch (cmd) {
        case kCmdCheckRoot:
            return kSlotRoot;
        case kCmdCheckClient:
            return kSlotClient;
        case kCmdCheckKey:
            return kSlotKey;
        default:
            return -1;
    }
}

int SlotOfLoad(uint8_t cmd) {
    switch (cmd) {
        case kCmdLoadRoot:
            return kSlotRoot;
        case kCmdLoadClient:
            return kSlotClient;
        case kCmdLoadKey:
            return kSlotKey;
        default:
            return -1;
    }
}

}  // namespace

const char* TransferStatusName(int32_t status) {
    switch (status) {
        case kStatusOk:
            return "ok";
        case kStatusStall:
            return "stalled (EPIPE)";
        case kStatusFailed:
            return "failed (EPROTO)";
        case kStatusCancelled:
            return "cancelled (ECONNRESET)";
        default:
            return "error";
    }
}

Device::Device() : Device(std::string()) {}

Device::Device(std::string stateFile, std::unique_ptr<WifiModule> module)
    : module_(module ? std::move(module) : std::make_unique<ModuleEmulator>()),
      stateFile_(std::move(stateFile)) {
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

void Device::SetResetKeepsPassThrough(bool keep) {
    std::lock_guard lock(mu_);
    resetKeepsPassThrough_ = keep;
}

void Device::SetKeepStaleModuleOutput(bool keep) {
    std::lock_guard lock(mu_);
    keepStaleOutput_ = keep;
}

void Device::FailCommand(uint8_t cmd, bool fail) {
    std::lock_guard lock(mu_);
    failCommand_[cmd] = fail;
}

void Device::SetDiagnosticText(const std::string& text) {
    std::lock_guard lock(mu_);
    diagnosticText_ = text.substr(0, obx::kMaxResponseData);
}

void Device::RefuseLoadLine(uint8_t loadCmd, int n) {
    std::lock_guard lock(mu_);
    refuseLine_[loadCmd] = n;
}

void Device::AnswerWrongDigest(uint8_t checkCmd, bool on) {
    std::lock_guard lock(mu_);
    wrongDigest_[checkCmd] = on;
}

void Device::SetUrlReadAnswer(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    if (text) {
        text->resize(std::min(text->size(), obx::kMaxResponseData));
    }
    urlReadAnswer_ = std::move(text);
}

void Device::DetachAfterRequests(int n, std::function<void()> detach) {
    std::lock_guard lock(mu_);
    detachAfter_ = n;
    detach_ = std::move(detach);
}

std::vector<uint8_t> Device::Commands() const {
    std::lock_guard lock(mu_);
    return {commands_.begin(), commands_.end()};
}

void Device::FailNextTransfers(uint8_t endpoint, int n, int after) {
    {
        std::lock_guard lock(mu_);
        if (PipeState* pipe = Pipe(endpoint)) {
            pipe->failNext = std::max(n, 0);
            pipe->passBeforeFail = std::max(after, 0);
        }
    }
    Changed();
}

bool Device::TakeInjectedFailure(PipeState& pipe) {
    if (pipe.failNext <= 0) {
        return false;
    }
    if (pipe.passBeforeFail > 0) {
        --pipe.passBeforeFail;
        return false;
    }
    --pipe.failNext;
    return true;
}

void Device::StallPipe(uint8_t endpoint) {
    {
        std::lock_guard lock(mu_);
        if (PipeState* pipe = Pipe(endpoint)) {
            pipe->halted = true;
        }
    }
    Changed();
}

std::string Device::ModuleKnob(std::string_view line) {
    std::lock_guard lock(mu_);
    return module_->Knob(line);
}

std::string Device::ModuleSetting(std::string_view name) const {
    std::lock_guard lock(mu_);
    return module_->Setting(name);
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

std::vector<Device::Transfer> Device::Transfers() const {
    std::lock_guard lock(mu_);
    return {transfers_.begin(), transfers_.end()};
}

std::vector<Device::Frame> Device::Frames() const {
    std::lock_guard lock(mu_);
    return {frames_.begin(), frames_.end()};
}

int Device::ClearHalts(uint8_t endpoint) const {
    std::lock_guard lock(mu_);
    const PipeState* pipe = Pipe(endpoint);
    return pipe != nullptr ? pipe->clearHalts : 0;
}

int Device::PortResets() const {
    std::lock_guard lock(mu_);
    return portResets_;
}

int Device::FramesReceived() const {
    std::lock_guard lock(mu_);
    return framesReceived_;
}

std::string Device::SlotText(int slot) const {
    std::lock_guard lock(mu_);
    return slot >= 0 && slot < kSlotCount ? store_.Text(slot) : std::string();
}

std::string Device::Url() const {
    std::lock_guard lock(mu_);
    return store_.Url();
}

bool Device::PassThroughOpen() const {
    std::lock_guard lock(mu_);
    return passThrough_;
}

bool Device::LoadOpen() const {
    std::lock_guard lock(mu_);
    return loadOpen_;
}

bool Device::Halted(uint8_t endpoint) const {
    std::lock_guard lock(mu_);
    const PipeState* pipe = Pipe(endpoint);
    return pipe != nullptr && pipe->halted;
}

std::string Device::StateError() const {
    std::lock_guard lock(mu_);
    return stateError_;
}

// ---------------------------------------------------------------- transfers

Device::OutResult Device::BulkOut(uint8_t endpoint, const uint8_t* data, std::size_t size) {
    OutResult result{kStatusOk, 0};
    std::function<void()> detach;
    {
        std::lock_guard lock(mu_);
        const auto requested = static_cast<uint32_t>(size);
        PipeState* pipe = endpoint == kEndpointOut ? &out_ : nullptr;
        if (pipe == nullptr || pipe->halted) {
            result.status = kStatusStall;
        } else if (TakeInjectedFailure(*pipe)) {
            result.status = kStatusFailed;
        } else {
            result.moved = requested;
        }
        LogTransferLocked(endpoint, data, result.moved, result.status);
        RecordLocked(endpoint, false, requested, result.moved, result.status);
        if (result.status == kStatusOk) {
            FeedLocked(data, size, Clock::now());
        }
        if (detachDue_) {
            detachDue_ = false;
            detach = std::move(detach_);
        }
    }
    if (detach) {
        detach();
    }
    Changed();
    return result;
}

Device::InResult Device::TryBulkIn(uint8_t endpoint, uint32_t maxLen) {
    std::lock_guard lock(mu_);
    return TakeInLocked(endpoint, maxLen, Clock::now());
}

Device::InResult Device::BulkIn(uint8_t endpoint, uint32_t maxLen, uint32_t timeoutMs) {
    std::unique_lock lock(mu_);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        InResult result = TakeInLocked(endpoint, maxLen, now);
        if (result.done || now >= deadline) {
            return result;
        }
        cv_.wait_until(lock, std::min(result.nextDue.value_or(deadline), deadline));
    }
}

void Device::NoteCancelled(uint8_t endpoint, uint32_t requested) {
    std::lock_guard lock(mu_);
    LogTransferLocked(endpoint, nullptr, 0, kStatusCancelled);
    RecordLocked(endpoint, (endpoint & 0x80) != 0, requested, 0, kStatusCancelled);
}

bool Device::ClearHalt(uint8_t endpoint) {
    {
        std::lock_guard lock(mu_);
        PipeState* pipe = Pipe(endpoint);
        if (pipe == nullptr) {
            return false;
        }
        pipe->halted = false;
        ++pipe->clearHalts;
        char line[40];
        std::snprintf(line, sizeof(line), "CLEAR_HALT 0x%02X", endpoint);
        LogLocked(line);
    }
    Changed();
    return true;
}

void Device::PortReset() {
    {
        std::lock_guard lock(mu_);
        reader_.Reset();
        output_.clear();
        if (!resetKeepsPassThrough_) {
            passThrough_ = false;
            quitMatched_ = 0;
            module_->Reset();
        }
        loadOpen_ = false;
        out_.halted = false;
        in_.halted = false;
        ++portResets_;
        LogLocked("PORT_RESET");
    }
    Changed();
}

// ---------------------------------------------------------------- internals

Device::PipeState* Device::Pipe(uint8_t endpoint) {
    return endpoint == kEndpointOut ? &out_ : endpoint == kEndpointIn ? &in_ : nullptr;
}

const Device::PipeState* Device::Pipe(uint8_t endpoint) const {
    return endpoint == kEndpointOut ? &out_ : endpoint == kEndpointIn ? &in_ : nullptr;
}

void Device::Changed() {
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

void Device::LogTransferLocked(uint8_t endpoint, const uint8_t* data, std::size_t size,
                               int32_t status) {
    if (!log_) {
        return;
    }
    char head[64];
    const char* dir = (endpoint & 0x80) != 0 ? "IN " : "OUT";
    if (status != kStatusOk) {
        std::snprintf(head, sizeof(head), "%s 0x%02X %s", dir, endpoint,
                      TransferStatusName(status));
        log_(head);
        return;
    }
    std::snprintf(head, sizeof(head), "%s 0x%02X %3zu:%s", dir, endpoint, size,
                  size > 0 ? " " : "");
    log_(head + Hex(data, size));
}

void Device::RecordLocked(uint8_t endpoint, bool in, uint32_t requested, uint32_t moved,
                          int32_t status) {
    transfers_.push_back(Transfer{endpoint, in, requested, moved, status});
    if (transfers_.size() > kMaxObservations) {
        transfers_.pop_front();
    }
}

void Device::FeedLocked(const uint8_t* data, std::size_t size, Clock::time_point now) {
    std::string toModule;
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (passThrough_) {
            if (byte == static_cast<uint8_t>(kPassThroughEnd[quitMatched_])) {
                if (++quitMatched_ == kPassThroughEnd.size()) {
                    FeedModuleLocked(toModule, now);
                    toModule.clear();
                    ClosePassThroughLocked();
                }
                continue;
            }
            // A false start of the end marker was module input after all. 'Q' occurs only at
            // the marker's start, so the byte that broke the match can only begin a new one.
            toModule.append(kPassThroughEnd.substr(0, quitMatched_));
            quitMatched_ = 0;
            if (byte == static_cast<uint8_t>(kPassThroughEnd[0])) {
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

void Device::ClosePassThroughLocked() {
    quitMatched_ = 0;
    passThrough_ = false;
    module_->PassThroughClosed();
    // The module's output comes back only while the pass-through is open: what it had not yet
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

void Device::HandleFrameLocked(obx::RequestReader::Candidate& frame, Clock::time_point now) {
    ++framesReceived_;
    frames_.push_back(Frame{frame.bytes, frame.error});
    if (frames_.size() > kMaxObservations) {
        frames_.pop_front();
    }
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
        response[response.size() - 2] ^= 0x01;  // last checksum character
    }
    if (synForMs_ > 0) {
        for (uint32_t t = 0; t < synForMs_; t += kSynIntervalMs) {
            QueueLocked(now + std::chrono::milliseconds(t), {obx::kSyn}, false);
        }
        QueueLocked(due + std::chrono::milliseconds(synForMs_), std::move(response), false);
        synForMs_ = 0;
        return;
    }
    QueueLocked(due, std::move(response), false);
}

Device::Reply Device::ExecuteLocked(const obx::Request& request) {
    const uint8_t cmd = request.cmd;
    const bool knobFail = failCommand_[cmd];
    // Commands that only report: the knob keeps their text and sets the failure bit.
    if (cmd == kCmdReadUrl) {
        return {urlReadAnswer_.value_or(store_.Url()), knobFail};
    }
    if (cmd == kCmdDiagnostic) {
        return {diagnosticText_, knobFail};
    }
    if (const int slot = SlotOfCheck(cmd); slot >= 0) {
        std::string record = store_.CheckRecord(slot);
        if (wrongDigest_[cmd] && !record.empty()) {
            record.back() = record.back() == '0' ? '1' : '0';
        }
        const bool failed = knobFail || record.empty();
        return {std::move(record), failed};
    }
    if (knobFail) {
        return {{}, true};
    }
    const Reply ok;
    const Reply failed{{}, true};
    switch (cmd) {
        case kCmdDirectMode:
            passThrough_ = true;
            quitMatched_ = 0;
            LogLocked("pass-through open");
            return ok;
        case kCmdOpenLoad:
            loadOpen_ = true;
            return ok;
        case kCmdCloseLoad:
            loadOpen_ = false;
            return ok;
        case kCmdLoadUrl: {
            const std::string_view arg = request.data;
            if (arg.substr(0, 2) != "0," || arg.size() - 2 > kMaxUrlLength) {
                return failed;
            }
            store_.SetUrl(std::string(arg.substr(2)));
            SaveStateLocked();
            return ok;
        }
        default:
            break;
    }
    if (const int slot = SlotOfLoad(cmd); slot >= 0) {
        const auto line = ParseLoadLine(request.data);
        if (refuseLine_[cmd] > 0 && --refuseLine_[cmd] == 0) {
            LogLocked("load line refused by the knob");
            return failed;
        }
        if (!loadOpen_ || !line || !store_.Store(slot, *line)) {
            return failed;
        }
        SaveStateLocked();
        return ok;
    }
    return failed;  // a command this device does not know
}

void Device::QueueLocked(Clock::time_point due, obx::Bytes bytes, bool raw) {
    // Output leaves in the order it was made, whatever each piece's delay.
    if (!output_.empty() && output_.back().due > due) {
        due = output_.back().due;
    }
    output_.push_back(Output{due, std::move(bytes), raw});
}

Device::InResult Device::TakeInLocked(uint8_t endpoint, uint32_t maxLen, Clock::time_point now) {
    InResult result;
    PipeState* pipe = endpoint == kEndpointIn ? &in_ : nullptr;
    if (pipe == nullptr || pipe->halted || (pipe->failNext > 0 && pipe->passBeforeFail == 0)) {
        if (pipe != nullptr && !pipe->halted) {
            TakeInjectedFailure(*pipe);
        }
        result.done = true;
        result.status = pipe == nullptr || pipe->halted ? kStatusStall : kStatusFailed;
        LogTransferLocked(endpoint, nullptr, 0, result.status);
        RecordLocked(endpoint, true, maxLen, 0, result.status);
        return result;
    }
    if (maxLen > 0) {
        if (output_.empty()) {
            return result;
        }
        if (output_.front().due > now) {
            result.nextDue = output_.front().due;
            return result;
        }
        // A control byte or a response frame travels in a transfer of its own, as the host
        // reads a SYN only at the start of a transfer; module output may run together.
        const bool raw = output_.front().raw;
        while (!output_.empty() && result.data.size() < maxLen) {
            Output& head = output_.front();
            if (head.due > now || head.raw != raw) {
                break;
            }
            const std::size_t n =
                std::min<std::size_t>(maxLen - result.data.size(), head.bytes.size());
            result.data.insert(result.data.end(), head.bytes.begin(),
                               head.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            head.bytes.erase(head.bytes.begin(),
                             head.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            if (head.bytes.empty()) {
                output_.pop_front();
            }
            if (!raw) {
                break;
            }
        }
    }
    result.done = true;
    TakeInjectedFailure(*pipe);  // a good transfer: only counts down the ones due before failing
    LogTransferLocked(endpoint, result.data.data(), result.data.size(), kStatusOk);
    RecordLocked(endpoint, true, maxLen, static_cast<uint32_t>(result.data.size()), kStatusOk);
    return result;
}

void Device::SaveStateLocked() {
    if (stateFile_.empty()) {
        return;
    }
    std::string error;
    if (store_.Save(stateFile_, &error)) {
        stateError_.clear();
    } else {
        stateError_ = error;
        LogLocked("state file: " + error);
    }
}

}  // namespace devsim
