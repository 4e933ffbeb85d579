// The device's two bulk pipes as the USB adapter sees them: transfers in and out, injected
// failures and stalls, port reset, and the traffic log and record of every transfer.
#include "devsim/device/device.h"

#include <algorithm>
#include <cstdio>

namespace devsim {

namespace {

// Gives two digits per byte with a blank between bytes and none at the end, such as "01 24". The
// four-byte buffer just holds a blank, two digits and the terminator.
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

// ---------------------------------------------------------------- knobs

void Device::FailNextTransfers(uint8_t endpoint, int n, int after) {
    {
        std::lock_guard lock(mu_);
        if (PipeState* pipe = Pipe(endpoint)) {
            // Replaces what was pending instead of adding to it. With n = 1 and after = 2, two
            // transfers pass and the third fails. Negative numbers count as 0, and an endpoint
            // that is neither pipe is ignored.
            pipe->failNext = std::max(n, 0);
            pipe->passBeforeFail = std::max(after, 0);
        }
    }
    Changed();
}

// Counts one transfer against the injected failures and tells whether it fails; the caller holds
// mu_. From passBeforeFail = 2 and failNext = 1, successive calls return false, false, true and
// then false.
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
            // The halt lasts until ClearHalt or PortReset, and failures injected for the pipe stay
            // pending meanwhile.
            pipe->halted = true;
        }
    }
    Changed();
}

// ---------------------------------------------------------------- observations

std::vector<Device::Transfer> Device::Transfers() const {
    std::lock_guard lock(mu_);
    // Copied under the lock, so the caller gets a snapshot that later transfers do not change.
    return {transfers_.begin(), transfers_.end()};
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

bool Device::Halted(uint8_t endpoint) const {
    std::lock_guard lock(mu_);
    const PipeState* pipe = Pipe(endpoint);
    return pipe != nullptr && pipe->halted;
}

// ---------------------------------------------------------------- transfers

Device::OutResult Device::BulkOut(uint8_t endpoint, const uint8_t* data, std::size_t size) {
    OutResult result{kStatusOk, 0};
    std::function<void()> detach;
    {
        std::lock_guard lock(mu_);
        const auto requested = static_cast<uint32_t>(size);
        // Only the OUT pipe takes data here; any other endpoint, the IN pipe included, is answered
        // with a stall.
        PipeState* pipe = endpoint == kEndpointOut ? &out_ : nullptr;
        // The halt is tested first so that a stalled transfer does not use up an injected failure.
        if (pipe == nullptr || pipe->halted) {
            result.status = kStatusStall;
        } else if (TakeInjectedFailure(*pipe)) {
            result.status = kStatusFailed;
        } else {
            result.moved = requested;
        }
        // Logged ahead of FeedLocked so that the transfer stands in the log before the lines its
        // bytes give rise to.
        LogTransferLocked(endpoint, data, result.moved, result.status);
        RecordLocked(endpoint, false, requested, result.moved, result.status);
        // A stalled or failed transfer moves nothing: none of its bytes reach the frame reader or
        // the module.
        if (result.status == kStatusOk) {
            FeedLocked(data, size, Clock::now());
        }
        // The callback is taken out under the lock but run after it is released, because one that
        // calls back into the device would otherwise lock mu_ a second time. Clearing the flag
        // keeps the next transfer from running it again.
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
    // Makes one attempt without waiting; a result whose done is false means that nothing was due,
    // and such an attempt is neither logged nor recorded.
    return TakeInLocked(endpoint, maxLen, Clock::now());
}

Device::InResult Device::BulkIn(uint8_t endpoint, uint32_t maxLen, uint32_t timeoutMs) {
    std::unique_lock lock(mu_);
    // Fixed once before the loop, so wake-ups do not extend the timeout.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        InResult result = TakeInLocked(endpoint, maxLen, now);
        // The attempt comes before the deadline test, so a timeout of 0 still collects output that
        // is already due. On expiry the result goes back with done still false.
        if (result.done || now >= deadline) {
            return result;
        }
        // Sleeps until the first queued output is due or the deadline, whichever is earlier: with
        // output due in 30 ms and a timeout of 100 ms it wakes after 30. An early wake-up does no
        // harm, as the loop looks at the queue again.
        cv_.wait_until(lock, std::min(result.nextDue.value_or(deadline), deadline));
    }
}

void Device::NoteCancelled(uint8_t endpoint, uint32_t requested) {
    std::lock_guard lock(mu_);
    // Only logs and records the cancellation; queued output and injected failures stay as they
    // are.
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
        // Only the halt is lifted. The count goes up even if the pipe was not halted, and queued
        // output stays for the next read.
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
        if (!resetKeepsDirectMode_) {
            directMode_ = false;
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
    // Null for any endpoint but the two pipes, so callers must test it. The pointer leads into
    // state guarded by mu_ and is for use under that lock.
    return endpoint == kEndpointOut ? &out_ : endpoint == kEndpointIn ? &in_ : nullptr;
}

const Device::PipeState* Device::Pipe(uint8_t endpoint) const {
    return endpoint == kEndpointOut ? &out_ : endpoint == kEndpointIn ? &in_ : nullptr;
}

void Device::LogTransferLocked(uint8_t endpoint, const uint8_t* data, std::size_t size,
                               int32_t status) {
    if (!log_) {
        return;
    }
    char head[64];
    const char* dir = (endpoint & 0x80) != 0 ? "IN " : "OUT";
    // Returns before the hex dump, since callers pass a null data pointer for transfers that moved
    // nothing.
    if (status != kStatusOk) {
        std::snprintf(head, sizeof(head), "%s 0x%02X %s", dir, endpoint,
                      TransferStatusName(status));
        log_(head);
        return;
    }
    // The size is padded to three places, and the blank after the colon is left out when no bytes
    // follow. Two bytes on endpoint 3 give "OUT 0x03   2: 01 24".
    std::snprintf(head, sizeof(head), "%s 0x%02X %3zu:%s", dir, endpoint, size,
                  size > 0 ? " " : "");
    log_(head + Hex(data, size));
}

void Device::RecordLocked(uint8_t endpoint, bool in, uint32_t requested, uint32_t moved,
                          int32_t status) {
    transfers_.push_back(Transfer{endpoint, in, requested, moved, status});
    // Keeps the newest kMaxObservations transfers by dropping the oldest.
    if (transfers_.size() > kMaxObservations) {
        transfers_.pop_front();
    }
}

Device::InResult Device::TakeInLocked(uint8_t endpoint, uint32_t maxLen, Clock::time_point now) {
    InResult result;
    PipeState* pipe = endpoint == kEndpointIn ? &in_ : nullptr;
    // A failure that is due is answered at once, even with nothing queued. It is tested without
    // counting, because attempts that find no data come through here too and must not use up the
    // transfers still to pass.
    if (pipe == nullptr || pipe->halted || (pipe->failNext > 0 && pipe->passBeforeFail == 0)) {
        // Uses up one failure, but not on a halted pipe, where the stall takes precedence.
        if (pipe != nullptr && !pipe->halted) {
            TakeInjectedFailure(*pipe);
        }
        result.done = true;
        result.status = pipe == nullptr || pipe->halted ? kStatusStall : kStatusFailed;
        LogTransferLocked(endpoint, nullptr, 0, result.status);
        RecordLocked(endpoint, true, maxLen, 0, result.status);
        return result;
    }
    // A read of length 0 skips the queue and completes at once as a good, empty transfer.
    if (maxLen > 0) {
        // With done false and no nextDue, BulkIn waits up to its own deadline.
        if (output_.empty()) {
            return result;
        }
        // Only the front entry is looked at, so output leaves in queue order even if a later entry
        // is due sooner.
        if (output_.front().due > now) {
            result.nextDue = output_.front().due;
            return result;
        }
        // A control byte or a response frame travels in a transfer of its own, as the host
        // reads a SYN only at the start of a transfer; module output may run together.
        const bool raw = output_.front().raw;
        while (!output_.empty() && result.data.size() < maxLen) {
            Output& head = output_.front();
            // Ends the transfer at output that is not due yet, or where module output and frames
            // meet.
            if (head.due > now || head.raw != raw) {
                break;
            }
            const std::size_t n =
                std::min<std::size_t>(maxLen - result.data.size(), head.bytes.size());
            result.data.insert(result.data.end(), head.bytes.begin(),
                               head.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            // What did not fit stays at the front for the next transfer: a 17-byte frame read with
            // maxLen 8 arrives as 8, 8 and 1 bytes.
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

}  // namespace devsim
