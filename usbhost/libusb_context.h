#pragma once
// The libusb context shared by the libusb backend's devices and its watch thread, with the
// hot-plug queue the thread drains.

#include <libusb.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace usbhost {

// Under TALVORIN_DEBUG, what libusb call failed and libusb's name for the error.
void TraceLibusb(const char* what, int error);

// Owns the libusb context, which must outlive every handle opened in it: each device keeps it
// alive. The hot-plug queue lives here too, because libusb may still be inside the callback
// when deregistration returns.
class LibusbContext {
  public:
    struct Event {
        bool arrived = false;
        libusb_device* device = nullptr;  // one reference held by the event
    };

    // Null when libusb cannot start.
    static std::shared_ptr<LibusbContext> Create();
    ~LibusbContext();
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* Get() const { return m_ctx; }

    // Arrivals are only queued in the callback: opening a device inside it is not allowed.
    bool StartHotplug();

    std::deque<Event> TakeEvents();

    // Handles libusb's events (and so hot-plug) for up to `ms`, or less when woken.
    void HandleEvents(uint32_t ms);

    // Waits without handling events (no hot-plug) until woken or `ms` passed.
    void Wait(uint32_t ms);

    void Wake();

  private:
    explicit LibusbContext(libusb_context* ctx) : m_ctx(ctx) {}

    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device,
                                     libusb_hotplug_event event, void* userData);

    libusb_context* const m_ctx;
    libusb_hotplug_callback_handle m_hotplug = 0;
    bool m_hasHotplug = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
    std::deque<Event> m_events;
};

}  // namespace usbhost
