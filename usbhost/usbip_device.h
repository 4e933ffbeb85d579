#pragma once
// One device imported over USB/IP: its URBs over the socket, and the reader of their replies.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "usbhost/backend.h"
#include "usbhost/net.h"
#include "usbhost/usbip_backend.h"
#include "usbhost/usbip_wire.h"

namespace usbhost {

// One imported device: URBs go out under a send lock; replies come back on the driver's thread
// through ReadReplies, which hands each to the transfer waiting for it.
class UsbipDevice final : public BackendDevice {
  public:
    UsbipDevice(int fd, uint32_t devid, uint32_t firstSeq)
        : m_fd(fd), m_devid(devid), m_nextSeq(firstSeq) {}
    ~UsbipDevice() override { net::CloseSocket(m_fd); }

    Status Transfer(uint32_t pipe, bool read, uint8_t* buffer, uint32_t size, uint32_t* transferred,
                    const uint8_t* setupPacket, uint32_t timeoutMs) override;
    Status ResetPipe(uint32_t pipe) override {
        return Control(usbip::ClearHaltSetup(static_cast<uint8_t>(pipe)));
    }
    // Both reset options are the port reset that the exporting host turns into a device reset.
    Status ResetDevice(uint32_t /*options*/) override { return Control(usbip::PortResetSetup()); }

    void ReadReplies();
    void Kill();

  private:
    struct Urb {
        uint32_t seq = 0;
        uint32_t unlinkSeq = 0;
        bool in = false;
        uint8_t* buffer = nullptr;
        uint32_t capacity = 0;
        bool done = false;
        int32_t status = 0;
        uint32_t actual = 0;
        bool unlinked = false;
    };
    // Recent submissions, so the payload of an abandoned URB's late answer can be skipped.
    struct Sent {
        uint32_t seq = 0;
        bool in = false;
        uint32_t capacity = 0;
    };
    static constexpr std::size_t kMaxInFlight = 16;
    static constexpr std::size_t kRecent = 64;

    Status Control(const usbip::SetupPacket& setup) {
        uint8_t raw[8];
        usbip::EncodeSetup(setup, raw);
        uint32_t moved = 0;
        return Transfer(0, false, nullptr, 0, &moved, raw, kUsbipControlTimeoutMs);
    }
    bool Send(const uint8_t* header, const uint8_t* payload, uint32_t size);
    Urb* FindLocked(uint32_t seq);
    void RemoveLocked(const Urb* urb);
    bool LookupSentLocked(uint32_t seq, Sent& sent);

    const int m_fd;
    const uint32_t m_devid;
    std::mutex m_sendMutex;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_dead = false;
    uint32_t m_nextSeq;
    Urb* m_inFlight[kMaxInFlight] = {};
    Sent m_recent[kRecent];
    std::size_t m_recentNext = 0;
};

}  // namespace usbhost
