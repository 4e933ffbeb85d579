#pragma once
// The request engine: one OBX exchange at a time over an iCOMDriver, with a receive thread that
// collects and decodes the device's answer and hands it over through five events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
inline constexpr uint32_t kNoDevicePollMs = 5;
inline constexpr int kInitialCredits = 30;
inline constexpr int kTimeoutCost = 10;
inline constexpr int kResendCost = 1;
inline constexpr int kMaxEmptyReads = 20;
inline constexpr int kWriteAttempts = 3;

// Everything the caller's thread and the receive thread share. It lives as long as either of
// them holds it, so a receive thread that outlives LinkStop never waits on a destroyed event.
struct LinkState {
    iCOMDriver* transport = nullptr;
    uint8_t transmitBuffer[kFrameBufferSize] = {};
    int32_t transmitLength = 0;
    // Guards `received`: the thread may decode a late frame while a re-send clears the record.
    std::mutex receivedLock;
    OBXResponse received = {};
    uint8_t receiveBuffer[kFrameBufferSize] = {};
    std::atomic<uint8_t> sequence{kInitialSequence};
    std::atomic<bool> running{false};
    std::atomic<bool> exited{true};

    platform::Event ResponseReadyEvent{platform::Event::ResetMode::Manual, false};
    platform::Event SynEvent{platform::Event::ResetMode::Manual, false};
    platform::Event LinkFreeEvent{platform::Event::ResetMode::Automatic, true};
    platform::Event ReceiveEvent{platform::Event::ResetMode::Manual, false};
    platform::Event ResendEvent{platform::Event::ResetMode::Manual, false};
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
    // Stops the receive thread (at most 3 s) and releases the events.
    void LinkStop();

    // One complete exchange. `argument` is NUL-terminated (null means empty). On success
    // `response` holds the decoded answer; after any other outcome in which a frame was sent it
    // is all zero.
    int32_t Transact(uint16_t command, const char* argument, OBXResponse& response);

    iCOMDriver* Transport() const { return m_state ? m_state->transport : nullptr; }
    // Raw traffic bypasses framing: keep the receive thread from consuming its input.
    void StopReceiving();
    // The sequence byte of the last frame built.
    uint8_t LastSequence() const;
    // Lets an observer see when the receive thread has released the shared state.
    std::weak_ptr<const LinkState> State() const { return m_state; }

  private:
    uint32_t SendFrame(uint16_t command, const char* argument, OBXResponse& response);
    static void ReceiveThread(std::shared_ptr<LinkState> state);

    std::shared_ptr<LinkState> m_state;
    std::thread m_thread;
};

}  // namespace kobri
