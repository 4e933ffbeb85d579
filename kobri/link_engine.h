#pragma once
// The request engine: one OBX exchange at a time over an iCOMDriver, with a receive thread that
// collects and decodes the device's answer and hands it over through five events.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "kobri/com_driver.h"
#include "kobri/obx_frame.h"
#include "kobri/obx_response.h"
#include "platform/event.h"

namespace kobri {

// Results of Transact; any other non-zero value is the transport status of a failed first write.
inline constexpr int32_t kTransactOk = 0;
inline constexpr int32_t kTransactFailed = -1;
inline constexpr int32_t kTransactGaveUp = 2;

// Protocol timing of the exchange.
inline constexpr uint32_t kLinkFreeWaitMs = 10000;
inline constexpr uint32_t kResponseWaitMs = 3000;
inline constexpr uint32_t kAfterWriteSleepMs = 50;
inline constexpr uint32_t kAfterFailedWriteSleepMs = 200;
// How often the receive thread looks for a device when the transport cannot say that one
// attached.
inline constexpr uint32_t kNoDevicePollMs = 5;
inline constexpr int kInitialCredits = 30;
inline constexpr int kTimeoutCost = 10;
inline constexpr int kResendCost = 1;
inline constexpr int kMaxEmptyReads = 20;
inline constexpr int kWriteAttempts = 3;

// Everything the caller's thread and the receive thread share.
struct LinkState {
    iCOMDriver* transport = nullptr;
    uint8_t transmitBuffer[kFrameBufferSize] = {};
    int32_t transmitLength = 0;
    // The hand-over: the thread's decision on what it read and the events it sets or resets for
    // it happen as one step, and so does the caller's preparation of a new frame (sequence byte,
    // cleared record, reset events). A late answer is therefore either signalled before the
    // preparation clears it, or judged against the new sequence byte, never half of each.
    std::mutex handover;
    std::condition_variable readerIdle;
    OBXResponse received = {};
    // The thread is inside the transport's Read.
    bool reading = false;
    // The thread has answered the current frame (answer, NAK, bad checksum, silence): reading
    // on would be reading with nothing outstanding.
    bool decided = false;
    // Raw traffic has begun since the last frame; what the thread reads then is raw input.
    bool raw = false;
    uint8_t rawHeld[kFrameBufferSize] = {};
    int32_t rawHeldLength = 0;
    // Where frame traces go; empty: the developer trace.
    std::function<void(std::string_view)> trace;
    uint8_t receiveBuffer[kFrameBufferSize] = {};
    std::atomic<uint8_t> sequence{kInitialSequence};
    std::atomic<bool> running{false};
    std::atomic<bool> exited{true};
    // Set while a device is attached (the transport's own event; null: it has none).
    platform::Event* deviceAttached = nullptr;

    platform::Event ResponseReadyEvent{platform::Event::ResetMode::Manual, false};
    platform::Event SynEvent{platform::Event::ResetMode::Manual, false};
    platform::Event LinkFreeEvent{platform::Event::ResetMode::Automatic, true};
    platform::Event ReceiveEvent{platform::Event::ResetMode::Manual, false};
    platform::Event ResendEvent{platform::Event::ResetMode::Manual, false};
    // Wakes the thread from its wait for a device when the link stops.
    platform::Event StopEvent{platform::Event::ResetMode::Manual, false};
};

// What TakeRawInput found.
enum class RawInput {
    None,      // the thread holds no raw input and is not reading: read the pipe yourself
    InFlight,  // the thread's read is still in flight: nothing yet, and the pipe is not free
    Taken,     // held bytes were handed over
};

class LinkEngine {
  public:
    LinkEngine() = default;
    ~LinkEngine();
    LinkEngine(const LinkEngine&) = delete;
    LinkEngine& operator=(const LinkEngine&) = delete;

    // Opens the transport (port 0, 115200 baud), creates the events and starts the receive
    // thread; returns what Open answered. Call once.
    bool LinkStart(iCOMDriver* transport);
    // While no device is attached the receive thread sleeps on `attached` (manual reset, set
    // while a device is attached) instead of polling. Set before LinkStart; the event must
    // outlive the engine.
    void WatchDevice(platform::Event* attached);
    // Stops the receive thread: closes the transport, which also ends a read in flight, joins
    // the thread and releases the events.
    void LinkStop();

    // One complete exchange. `argument` is NUL-terminated (null means empty). On success
    // `response` holds the decoded answer; after any other outcome in which a frame was sent it
    // is all zero.
    int32_t Transact(uint16_t command, const char* argument, OBXResponse& response);

    iCOMDriver* Transport() const { return m_state ? m_state->transport : nullptr; }
    // Raw traffic bypasses framing: keep the receive thread from consuming its input.
    void StopReceiving();
    // Raw input that the receive thread had already asked the transport for when raw traffic
    // began (after a failed exchange it is still reading). Hands over up to `capacity` held
    // bytes into `buffer` and their count into `taken`, waiting up to `waitMs` while that read
    // is in flight. With None the caller reads the pipe itself, within `remainingMs`.
    RawInput TakeRawInput(uint8_t* buffer, int32_t capacity, uint32_t waitMs, int32_t& taken,
                          uint32_t& remainingMs);
    // Frame traces go to `sink` instead of the developer trace; set before LinkStart.
    void SetTrace(std::function<void(std::string_view)> sink);
    // The sequence byte of the last frame built.
    uint8_t LastSequence() const;
    // For a program that is being stopped: the exchange in progress ends at once (a device that
    // keeps answering SYN would hold it for as long as it likes) and every later one fails
    // before it is sent. Raw traffic is not affected, so the caller can still leave the
    // pass-through. Safe from any thread; there is no way back.
    void RequestStop() { m_stopRequested = true; }

  private:
    uint32_t SendFrame(uint16_t command, const char* argument, OBXResponse& response);
    static void ReceiveThread(std::shared_ptr<LinkState> state);

    std::shared_ptr<LinkState> m_state;
    std::thread m_thread;
    // A member, not part of the state: it must outlive LinkStop for a caller on another thread.
    // A flag, not an event: the caller is a detached thread, and the flag has nothing to tear
    // down when the library's statics go. The wait notices it at the device's next SYN or
    // time-out.
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace kobri
