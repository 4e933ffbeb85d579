#pragma once
// One device the libusb backend opened: its transfers, pipe reset and device reset.

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "usbhost/backend.h"
#include "usbhost/libusb_context.h"

namespace usbhost {

// One opened device with its interface claimed. Every call that uses the handle counts as a
// user; Close waits for the users after cancelling their transfers, so the handle is never
// closed under a running call. Calls after Close fail with kStatusNoDevice.
class LibusbDevice final : public BackendDevice {
  public:
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device* device,
                 libusb_device_handle* handle, uint8_t interface)
        : m_context(std::move(context)),
          m_device(libusb_ref_device(device)),
          m_handle(handle),
          m_interface(interface) {}
    ~LibusbDevice() override {
        Close();
        libusb_unref_device(m_device);
    }

    Status Transfer(uint32_t pipe, bool read, uint8_t* buffer, uint32_t size, uint32_t* transferred,
                    const uint8_t* setupPacket, uint32_t timeoutMs) override;
    Status ResetPipe(uint32_t pipe) override;
    // libusb has one reset for both options. When the device comes back as a new device (or
    // not at all), the handle is lost: the driver reports a detach and looks again.
    Status ResetDevice(uint32_t options) override;

    libusb_device* Device() const { return m_device; }
    bool Lost() const { return m_lost.load(); }
    void Close();

  private:
    struct Waiter {
        std::atomic<bool> done{false};
        int completed = 0;  // libusb's own flag for libusb_handle_events_completed
    };
    static void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) {
        auto* waiter = static_cast<Waiter*>(transfer->user_data);
        waiter->completed = 1;
        waiter->done.store(true);
    }

    libusb_device_handle* Enter();
    void Leave();
    void MarkLost() {
        m_lost.store(true);
        m_context->Wake();
    }

    const std::shared_ptr<LibusbContext> m_context;
    libusb_device* const m_device;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    libusb_device_handle* m_handle;  // null once closed
    const uint8_t m_interface;
    bool m_closing = false;
    int m_users = 0;
    std::vector<libusb_transfer*> m_inFlight;
    std::atomic<bool> m_lost{false};
};

}  // namespace usbhost
