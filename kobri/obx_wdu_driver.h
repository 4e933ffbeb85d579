#pragma once
// The link driver's USB transport: the request engine's byte pipe over bulk endpoints 0x03 (out)
// and 0x81 (in) of the device, through the USB layer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kobri/com_driver.h"
#include "kobri/ikobri.h"
#include "platform/event.h"
#include "usbhost/usbhost.h"

namespace kobri {

inline constexpr uint32_t kPipeOut = 0x03;
inline constexpr uint32_t kPipeIn = 0x81;
inline constexpr uint32_t kTransferTimeoutMs = 3000;
inline constexpr int32_t kWriteChunk = 32;
inline constexpr int kTransferAttempts = 3;
inline constexpr int kReattachPolls = 500;
inline constexpr uint32_t kReattachPollMs = 10;
inline constexpr uint32_t kAfterResetSleepMs = 1000;
inline constexpr uint32_t kRawReadTimeoutMs = 100;
inline constexpr const char* kKernelDriverName = "idrvUSB";

class cOBXWDUDriver final : public iCOMDriver {
  public:
    cOBXWDUDriver();
    ~cOBXWDUDriver();
    cOBXWDUDriver(const cOBXWDUDriver&) = delete;
    cOBXWDUDriver& operator=(const cOBXWDUDriver&) = delete;

    bool Open(int32_t port, int32_t baud) override;
    void Close() override;
    int32_t Write(const uint8_t* buffer, int32_t length) override;
    int32_t Read(uint8_t* buffer, int32_t capacity) override;
    // The status of the last Write. The receive thread's reads keep their own status: a read
    // that times out between a good Write and this call must not turn the write into a failure.
    uint32_t GetLastStatus() override { return m_writeStatus; }
    uint32_t LastReadStatus() const { return m_readStatus; }
    void Reset() override;
    bool IsConnected() override { return m_bAttached; }

    // Selects the USB backend and initialises it; 0x20000007 when the driver name is refused.
    uint32_t DriverInit();
    // One read of up to `capacity` bytes: no retry, no pipe reset, last status untouched.
    int32_t ReadOnce(uint8_t* buffer, int32_t capacity, uint32_t timeoutMs);
    bool HasDevice() const { return m_hDevice.load() != nullptr; }
    // No device attached because the one found is held by another program. Any thread.
    bool DeviceBusy() const {
        const usbhost::DriverHandle driver = m_hDriverSeen.load();
        return !m_bAttached && driver != nullptr &&
               usbhost::DeviceRefusal(driver) == usbhost::kStatusBusy;
    }
    // The attached device's ids, serial string and address; false (and cleared) without one.
    bool Identity(KobriDeviceIdentity& identity) const;
    // Devices gone so far, by detach report or by Reset letting go.
    uint32_t DetachCount() const { return m_detachCount; }
    // Waits up to timeoutMs while the connection is `connected`, or until WakeWaiters; the
    // connection then. Woken by the USB layer's attach and detach, so a watcher costs nothing
    // while nothing changes.
    bool WaitWhileConnected(bool connected, uint32_t timeoutMs);
    void WakeWaiters();
    // Set while a device is attached: what the receive thread sleeps on while none is.
    platform::Event& AttachedEvent() { return m_attachedEvent; }

    static bool OnDeviceAttach(usbhost::DeviceHandle device, const usbhost::DeviceInfo* info,
                               void* userData);
    static void OnDeviceDetach(usbhost::DeviceHandle device, void* userData);

  private:
    struct NotificationContext {
        cOBXWDUDriver* owner = nullptr;
    };

    // Written by the USB layer's thread, read by the caller's and the receive thread.
    std::atomic<bool> m_bAttached{false};
    std::atomic<usbhost::DeviceHandle> m_hDevice{nullptr};
    std::atomic<uint32_t> m_writeStatus{0};
    std::atomic<uint32_t> m_readStatus{0};
    std::atomic<uint32_t> m_detachCount{0};
    platform::Event m_attachedEvent{platform::Event::ResetMode::Manual, false};
    usbhost::DriverHandle m_hDriver = nullptr;
    // m_hDriver for other threads: Reset replaces it; a stale handle only answers "unknown".
    std::atomic<usbhost::DriverHandle> m_hDriverSeen{nullptr};
    NotificationContext m_context;
    usbhost::MatchEntry m_matchTable;  // all zero: any device
    std::mutex m_changeMutex;
    std::condition_variable m_changed;  // attach, detach or a wake, under m_changeMutex
    uint64_t m_wakes = 0;               // under m_changeMutex
    mutable std::mutex m_identityMutex;
    usbhost::DeviceInfo m_info;  // of the attached device, under m_identityMutex
};

}  // namespace kobri
