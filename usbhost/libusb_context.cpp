/*
 * Starts and ends a libusb session and carries hot-plug notices from libusb's callback to the
 * thread that drains them. The callback queues each event under m_mutex together with a device
 * reference, and TakeEvents hands both to its caller, who must give the references back. A thread
 * with hot-plug sleeps in HandleEvents, one without sleeps in Wait, and Wake ends either sleep.
 */
#include "usbhost/libusb_context.h"

#include <chrono>
#include <cstdio>

#include "platform/debug.h"

namespace usbhost {

void TraceLibusb(const char* what, int error) {
    if (platform::DebugEnabled()) {
        char line[128];
        std::snprintf(line, sizeof(line), "usbhost: libusb %s: %s", what, libusb_error_name(error));
        platform::DebugOutput(line);
    }
}

std::shared_ptr<LibusbContext> LibusbContext::Create() {
    libusb_context* ctx = nullptr;
    const int r = libusb_init(&ctx);
    if (r != LIBUSB_SUCCESS) {
        TraceLibusb("init", r);
        return nullptr;
    }
    return std::shared_ptr<LibusbContext>(new LibusbContext(ctx));
}

LibusbContext::~LibusbContext() {
    if (m_hasHotplug) {
        libusb_hotplug_deregister_callback(m_ctx, m_hotplug);
    }
    // References still in the queue are given back before libusb_exit, which comes last because
    // the calls above need the live context.
    for (const Event& e : m_events) {
        libusb_unref_device(e.device);
    }
    libusb_exit(m_ctx);
}

bool LibusbContext::StartHotplug() {
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
        return false;
    }
    // LIBUSB_HOTPLUG_ENUMERATE runs OnHotplug for the devices already present before this call
    // returns, so m_mutex, which the callback locks, must not be held here.
    const int r = libusb_hotplug_register_callback(
        m_ctx,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &LibusbContext::OnHotplug, this, &m_hotplug);
    if (r != LIBUSB_SUCCESS) {
        TraceLibusb("hot-plug registration", r);
        return false;
    }
    m_hasHotplug = true;
    return true;
}

std::deque<LibusbContext::Event> LibusbContext::TakeEvents() {
    std::lock_guard lock(m_mutex);
    std::deque<Event> events;
    // Swapping keeps the lock short: the callback can go on queueing while the caller works
    // through the events.
    events.swap(m_events);
    m_woken = false;
    return events;
}

void LibusbContext::HandleEvents(uint32_t ms) {
    // 1500 ms becomes 1 s and 500000 us.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
}

void LibusbContext::Wait(uint32_t ms) {
    std::unique_lock lock(m_mutex);
    // A Wake that came just before this wait is remembered in m_woken and ends it at once.
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_woken; });
    m_woken = false;
}

void LibusbContext::Wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_cv.notify_all();
    libusb_interrupt_event_handler(m_ctx);
}

int LIBUSB_CALL LibusbContext::OnHotplug(libusb_context*, libusb_device* device,
                                         libusb_hotplug_event event, void* userData) {
    auto* self = static_cast<LibusbContext*>(userData);
    {
        std::lock_guard lock(self->m_mutex);
        self->m_events.push_back(
            Event{event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(device)});
        self->m_woken = true;
    }
    self->m_cv.notify_all();
    // Zero keeps the callback registered; 1 would remove it.
    return 0;
}

}  // namespace usbhost
