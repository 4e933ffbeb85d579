#pragma once
// A test double of the transport that plays the device: each frame written is answered by a
// script with chunks that become readable at given times after the write.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "kobri/com_driver.h"
#include "platform/event.h"
#include "response_builder.h"

namespace kobri_test {

struct Chunk {
    uint32_t afterMs = 0;  // readable this long after the frame was written
    Bytes bytes;
};
using Reply = std::vector<Chunk>;
// Answer to the frame written as the index-th successful write (from 0).
using Script = std::function<Reply(const Bytes& frame, int index)>;

struct WrittenFrame {
    Bytes bytes;
    uint32_t status;
};

class ScriptedDevice final : public kobri::iCOMDriver {
  public:
    explicit ScriptedDevice(Script script) : m_script(std::move(script)) {}

    bool Open(int32_t port, int32_t baud) override;
    // Ends a read in flight and every later one, as releasing the USB layer does.
    void Close() override { Shutdown(); }
    int32_t Write(const uint8_t* buffer, int32_t length) override;
    int32_t Read(uint8_t* buffer, int32_t capacity) override;
    uint32_t GetLastStatus() override;
    void Reset() override;
    bool IsConnected() override {
        ++m_connectedAsked;
        return m_connected;
    }

    // Knobs.
    void SetConnected(bool connected);
    void SetWriteStatuses(std::vector<uint32_t> statuses);
    void SetEmptyReadMs(uint32_t ms) { m_emptyReadMs = ms; }
    // While held, Read does not return at all: a transport stuck in a transfer.
    void HoldReads(bool hold);
    // Wakes a waiting Read and makes every later one return 0 at once.
    void Shutdown();
    // Bytes readable from now on, behind whatever is pending.
    void Deliver(Bytes bytes);
    // Run on the caller's thread: after Reset has forgotten the pending output, and after a
    // write has been accepted (with the index of the accepted write).
    void SetResetHook(std::function<void()> hook);
    void SetWriteHook(std::function<void(int index)> hook);
    // Waits up to timeoutMs until a Read is waiting for data; true when one is.
    bool WaitForReadInFlight(uint32_t timeoutMs);

    // Observations.
    std::vector<WrittenFrame> Writes() const;
    int Resets() const { return m_resets; }
    // How often IsConnected was asked.
    int ConnectedAsked() const { return m_connectedAsked; }
    // Set while connected, as a USB transport's attach notification keeps it.
    platform::Event& Attached() { return m_attached; }
    int OpenPort() const { return m_openPort; }
    int OpenBaud() const { return m_openBaud; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        Bytes bytes;
    };

    Script m_script;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Pending> m_pending;
    std::vector<WrittenFrame> m_writes;
    std::vector<uint32_t> m_writeStatuses;
    uint32_t m_lastStatus = 0;
    int m_accepted = 0;
    bool m_shutdown = false;
    bool m_hold = false;
    int m_readsWaiting = 0;
    std::function<void()> m_resetHook;
    std::function<void(int)> m_writeHook;
    std::atomic<bool> m_connected{true};
    std::atomic<uint32_t> m_emptyReadMs{9000};
    std::atomic<int> m_resets{0};
    std::atomic<int> m_connectedAsked{0};
    platform::Event m_attached{platform::Event::ResetMode::Manual, true};
    std::atomic<int> m_openPort{-1};
    std::atomic<int> m_openBaud{-1};
};

}  // namespace kobri_test
