#include "kobri/link_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/debug.h"
#include "platform/time.h"

namespace kobri {

namespace {

// Header fields only: request data may carry key material.
void TraceFrame(const LinkState& state, const char* direction, const uint8_t* frame,
                std::size_t length, const char* what) {
    if ((!state.trace && !platform::DebugEnabled()) || length < 4) {
        return;
    }
    char line[96];
    std::snprintf(line, sizeof(line), "kobri: %s len=%zu LEN=0x%02X SEQ=0x%02X CMD=0x%02X %s",
                  direction, length, frame[1], frame[2], frame[3], what);
    if (state.trace) {
        state.trace(line);
    } else {
        platform::DebugOutput(line);
    }
}

bool ArgumentFits(const char* argument) {
    return argument == nullptr || strnlen(argument, kMaxRequestData + 1) <= kMaxRequestData;
}

// The thread is done with the current frame: stop reading and tell the caller. Runs under the
// hand-over lock.
void Decide(LinkState& state, platform::Event& outcome) {
    state.decided = true;
    state.ReceiveEvent.Reset();
    outcome.Set();
}

// No device: there is nothing to read until one attaches. Sleep until the transport says one
// did, or poll where it cannot say.
void WaitForDevice(LinkState& state) {
    if (state.deviceAttached != nullptr) {
        platform::Event* const wake[] = {state.deviceAttached, &state.StopEvent};
        platform::WaitForAny(wake, 2, platform::kInfinite);
    } else {
        state.StopEvent.Wait(kNoDevicePollMs);
    }
}

// What the thread found in one chunk, for the trace after the hand-over.
struct Decoded {
    bool done = false;
    uint8_t frame[4] = {};
    std::size_t length = 0;
    const char* what = "";
};

// Decodes what was collected once it ends in ETX, and signals the caller. Runs under the
// hand-over lock.
void EndCheck(LinkState& state, bool& inFrame, int32_t& fill, Decoded& decoded) {
    if (fill <= 0 || state.receiveBuffer[fill - 1] != ETX) {
        return;
    }
    const DecodeResult result = DecodeResponse(state.receiveBuffer, static_cast<std::size_t>(fill),
                                               state.sequence.load(), state.received);
    decoded.done = true;
    std::memcpy(decoded.frame, state.receiveBuffer, std::min<std::size_t>(fill, 4));
    decoded.length = static_cast<std::size_t>(fill);
    decoded.what = !result.checksumGood ? "bad" : (result.seqMatched ? "good" : "stale");
    inFrame = false;
    fill = 0;
    if (!result.checksumGood) {
        Decide(state, state.ResendEvent);
    } else if (result.seqMatched) {
        Decide(state, state.ResponseReadyEvent);
    }
    // A well-formed answer to an earlier request (late, after a re-send) is not this request's
    // answer: keep reading for the one that is, or the late answers would shift every later
    // exchange by one.
}

}  // namespace

LinkEngine::~LinkEngine() {
    LinkStop();
}

bool LinkEngine::LinkStart(iCOMDriver* transport) {
    if (m_state && m_state->transport != nullptr) {
        return false;
    }
    if (!m_state) {
        m_state = std::make_shared<LinkState>();
    }
    m_state->transport = transport;
    const bool opened = transport != nullptr && transport->Open(0, 115200);
    // Set before the thread runs, so a LinkStop right after LinkStart still waits for it.
    m_state->running = true;
    m_state->exited = false;
    try {
        m_thread = std::thread(&LinkEngine::ReceiveThread, m_state);
    } catch (const std::system_error&) {
        m_state->running = false;
        m_state->exited = true;
        platform::DebugOutput("kobri: receive thread could not be started");
    }
    platform::Sleep(1);
    return opened;
}

void LinkEngine::LinkStop() {
    if (!m_state) {
        return;
    }
    m_state->running = false;
    m_state->StopEvent.Set();
    m_state->ReceiveEvent.Set();
    // The transport is closed on every stop: nothing else releases the USB layer before the
    // library goes. Closing also ends a read the thread may be inside (after a failed exchange,
    // up to three 3 s transfers). Joining, never detaching, keeps the thread's code from running
    // on in a library that is being unloaded.
    if (m_state->transport != nullptr) {
        m_state->transport->Close();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_state.reset();
}

void LinkEngine::WatchDevice(platform::Event* attached) {
    if (!m_state) {
        m_state = std::make_shared<LinkState>();
    }
    m_state->deviceAttached = attached;
}

void LinkEngine::SetTrace(std::function<void(std::string_view)> sink) {
    if (!m_state) {
        m_state = std::make_shared<LinkState>();
    }
    m_state->trace = std::move(sink);
}

void LinkEngine::StopReceiving() {
    if (!m_state) {
        return;
    }
    std::lock_guard lock(m_state->handover);
    m_state->ReceiveEvent.Reset();
    m_state->raw = true;
}

RawInput LinkEngine::TakeRawInput(uint8_t* buffer, int32_t capacity, uint32_t waitMs,
                                  int32_t& taken, uint32_t& remainingMs) {
    taken = 0;
    remainingMs = waitMs;
    if (!m_state || capacity <= 0) {
        return RawInput::None;
    }
    LinkState& state = *m_state;
    std::unique_lock lock(state.handover);
    if (!state.raw) {
        return RawInput::None;
    }
    const auto start = std::chrono::steady_clock::now();
    state.readerIdle.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [&] { return !state.reading || state.rawHeldLength > 0; });
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    remainingMs = waited.count() >= static_cast<long long>(waitMs)
                      ? 0
                      : waitMs - static_cast<uint32_t>(waited.count());
    if (state.rawHeldLength > 0) {
        const int32_t n = std::min(capacity, state.rawHeldLength);
        std::memcpy(buffer, state.rawHeld, static_cast<std::size_t>(n));
        std::memmove(state.rawHeld, state.rawHeld + n,
                     static_cast<std::size_t>(state.rawHeldLength - n));
        state.rawHeldLength -= n;
        taken = n;
        return RawInput::Taken;
    }
    return state.reading ? RawInput::InFlight : RawInput::None;
}

uint8_t LinkEngine::LastSequence() const {
    return m_state ? m_state->sequence.load() : kInitialSequence;
}

uint32_t LinkEngine::SendFrame(uint16_t command, const char* argument, OBXResponse& response) {
    LinkState& state = *m_state;
    std::memset(&response, 0, sizeof(response));
    {
        std::lock_guard lock(state.handover);
        uint8_t seq = state.sequence.load();
        state.transmitLength = EncodeRequest(seq, command, argument, state.transmitBuffer);
        state.sequence.store(seq);
        std::memset(&state.received, 0, sizeof(state.received));
        state.ResponseReadyEvent.Reset();
        state.SynEvent.Reset();
        state.ResendEvent.Reset();
        state.ReceiveEvent.Reset();
        state.decided = false;
        state.raw = false;
        state.rawHeldLength = 0;
    }
    TraceFrame(state, ">", state.transmitBuffer, static_cast<std::size_t>(state.transmitLength),
               "");

    uint32_t status = 0;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        state.transport->Write(state.transmitBuffer, state.transmitLength);
        status = state.transport->GetLastStatus();
        if (status == 0) {
            {
                // A read left over from a failed exchange may already have brought this frame's
                // answer while the write was still going out; reading on would find nothing.
                std::lock_guard lock(state.handover);
                if (!state.decided) {
                    state.ReceiveEvent.Set();
                }
            }
            platform::Sleep(kAfterWriteSleepMs);
            return 0;
        }
        state.transport->Reset();
        platform::Sleep(kAfterFailedWriteSleepMs);
    }
    return status;
}

int32_t LinkEngine::Transact(uint16_t command, const char* argument, OBXResponse& response) {
    iCOMDriver* transport = Transport();
    if (transport == nullptr || !transport->IsConnected()) {
        return kTransactFailed;
    }
    if (!ArgumentFits(argument)) {
        platform::DebugOutput("kobri: request argument too long to frame, nothing sent");
        return kTransactFailed;
    }
    if (m_stopRequested) {
        return kTransactFailed;
    }
    LinkState& state = *m_state;
    if (!state.LinkFreeEvent.Wait(kLinkFreeWaitMs)) {
        // Another exchange still owns the shared buffers; never run two at once.
        platform::DebugOutput("kobri: link busy for 10 s, request not sent");
        return kTransactFailed;
    }

    const uint32_t status = SendFrame(command, argument, response);
    if (status != 0) {
        transport->Reset();
        state.LinkFreeEvent.Set();
        return static_cast<int32_t>(status);
    }

    platform::Event* const events[] = {&state.ResponseReadyEvent, &state.SynEvent,
                                       &state.ResendEvent};
    int credits = kInitialCredits;
    int32_t outcome = 0;
    for (;;) {
        const int woken = platform::WaitForAny(events, 3, kResponseWaitMs);
        if (woken != 0 && m_stopRequested) {
            // The program is being stopped: whatever the device still says is not awaited.
            transport->Reset();
            state.LinkFreeEvent.Set();
            return kTransactFailed;
        }
        switch (woken) {
            case 0: {
                std::lock_guard lock(state.handover);
                std::memcpy(&response, &state.received, sizeof(response));
                state.LinkFreeEvent.Set();
                return kTransactOk;
            }
            case 1:
                // Busy: the device asks for patience, which costs nothing.
                state.SynEvent.Reset();
                outcome = 1;
                continue;
            case 2:
                state.ResendEvent.Reset();
                SendFrame(command, argument, response);
                credits -= kResendCost;
                outcome = kTransactGaveUp;
                break;
            case platform::kWaitTimeout:
                transport->Reset();
                SendFrame(command, argument, response);
                credits -= kTimeoutCost;
                outcome = kTransactFailed;
                break;
            default:
                transport->Reset();
                state.LinkFreeEvent.Set();
                return kTransactFailed;
        }
        if (credits <= 0) {
            transport->Reset();
            state.LinkFreeEvent.Set();
            return outcome;
        }
    }
}

void LinkEngine::ReceiveThread(std::shared_ptr<LinkState> statePtr) {
    LinkState& state = *statePtr;
    bool inFrame = false;
    int32_t fill = 0;
    int emptyReads = 0;
    const int32_t bufferSize = static_cast<int32_t>(kFrameBufferSize);

    while (state.running) {
        state.ReceiveEvent.Wait();
        if (!state.running) {
            break;
        }
        iCOMDriver* transport = state.transport;
        if (transport == nullptr || !transport->IsConnected()) {
            WaitForDevice(state);
            continue;
        }
        {
            std::lock_guard lock(state.handover);
            // Raw traffic may have turned reading off since the wait ended.
            if (!state.ReceiveEvent.IsSet()) {
                continue;
            }
            state.reading = true;
        }
        if (fill >= bufferSize) {
            fill = 0;
        }
        const int32_t capacity = bufferSize - fill;
        // A transport that claims more than it was offered must not move us past the buffer.
        const int32_t k =
            std::clamp(transport->Read(state.receiveBuffer + fill, capacity), 0, capacity);

        Decoded decoded;
        {
            std::lock_guard lock(state.handover);
            state.reading = false;
            state.readerIdle.notify_all();
            if (state.raw) {
                // Raw traffic began while this read was in flight: what it brought is the raw
                // reader's (the module's reply), not a frame's.
                const int32_t n = std::min(k, bufferSize - state.rawHeldLength);
                std::memcpy(state.rawHeld + state.rawHeldLength, state.receiveBuffer + fill,
                            static_cast<std::size_t>(n));
                state.rawHeldLength += n;
                inFrame = false;
                fill = 0;
                continue;
            }
            if (k == 0) {
                if (++emptyReads > kMaxEmptyReads) {
                    inFrame = false;
                    fill = 0;
                    Decide(state, state.ResendEvent);
                }
                continue;
            }
            emptyReads = 0;
            switch (state.receiveBuffer[fill]) {
                case SOH:
                    inFrame = true;
                    fill += k;
                    EndCheck(state, inFrame, fill, decoded);
                    break;
                case NAK:
                    inFrame = false;
                    fill = 0;
                    Decide(state, state.ResendEvent);
                    break;
                case SYN:
                    state.SynEvent.Set();
                    if (inFrame) {
                        EndCheck(state, inFrame, fill, decoded);
                    } else {
                        fill = 0;
                    }
                    break;
                default:
                    if (inFrame) {
                        fill += k;
                        EndCheck(state, inFrame, fill, decoded);
                    } else {
                        fill = 0;
                    }
                    break;
            }
        }
        if (decoded.done) {
            TraceFrame(state, "<", decoded.frame, decoded.length, decoded.what);
        }
    }
    state.exited = true;
}

}  // namespace kobri
