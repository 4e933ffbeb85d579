/*
 * Finds a USB device through libusb, claims one of its interfaces and carries its transfers. A
 * single driver thread takes hot-plug events or polls the device list, checks descriptors, opens a
 * candidate and offers it to the Notifier. The resulting LibusbDevice can be called from other
 * threads, and a caller handles libusb's events itself while its transfer runs. A call that finds
 * the device gone marks it lost and wakes the driver thread, which reports the detach and searches
 * again. The libusb context is shared, so it lives until the driver and the last device have
 * released it.
 */
#include "usbhost/libusb_backend.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/debug.h"
#include "usbhost/usb_strings.h"

namespace usbhost {

// Both bulk addresses, 0x03 and 0x81, must be in the same interface. The low two attribute bits
// hold the transfer type, 2 being bulk: endpoint 0x81 with attributes 0x03 is an interrupt
// endpoint and does not count.
bool HasLinkEndpoints(const InterfaceSummary& interface) {
    constexpr uint8_t kTypeMask = 0x03;
    constexpr uint8_t kTypeBulk = 0x02;
    bool out = false;
    bool in = false;
    for (const EndpointSummary& e : interface.endpoints) {
        if ((e.attributes & kTypeMask) != kTypeBulk) {
            continue;
        }
        out = out || e.address == 0x03;
        in = in || e.address == 0x81;
    }
    return out && in;
}

namespace {

bool EntryAccepts(const MatchEntry& m, const DeviceSummary& d, const InterfaceSummary& i) {
    // Zero in the entry is the wildcard, so an entry cannot demand a field that is itself zero,
    // such as device class 0.
    const auto ok = [](auto want, auto have) { return want == 0 || want == have; };
    return ok(m.vendorId, d.vendorId) && ok(m.productId, d.productId) &&
           ok(m.deviceClass, d.deviceClass) && ok(m.deviceSubClass, d.deviceSubClass) &&
           ok(m.interfaceClass, i.interfaceClass) && ok(m.interfaceSubClass, i.interfaceSubClass) &&
           ok(m.interfaceProtocol, i.interfaceProtocol);
}

bool TableAccepts(const std::vector<MatchEntry>& tables, const DeviceSummary& d,
                  const InterfaceSummary& i) {
    return tables.empty() || std::any_of(tables.begin(), tables.end(), [&](const MatchEntry& m) {
               return EntryAccepts(m, d, i);
           });
}

}  // namespace

// Picks the first interface, in descriptor order, that has the link endpoints and passes the
// table. A device named by its id gets a second pass, which drops the endpoint test but still asks
// the table; without a named id such an interface is refused.
std::optional<uint8_t> ChooseInterface(const DeviceSummary& device,
                                       const std::optional<UsbId>& wanted,
                                       const std::vector<MatchEntry>& tables) {
    if (wanted && (device.vendorId != wanted->vendorId || device.productId != wanted->productId)) {
        return std::nullopt;
    }
    for (const InterfaceSummary& i : device.interfaces) {
        if (HasLinkEndpoints(i) && TableAccepts(tables, device, i)) {
            return i.number;
        }
    }
    if (wanted) {
        for (const InterfaceSummary& i : device.interfaces) {
            if (TableAccepts(tables, device, i)) {
                return i.number;
            }
        }
    }
    return std::nullopt;
}

// Not-found counts as no device because libusb_reset_device returns it when the device has to be
// enumerated again. Codes without a case of their own, access errors among them, become
// kStatusIoError.
Status StatusFromLibusbError(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return kSuccess;
        case LIBUSB_ERROR_INVALID_PARAM:
            return kStatusInvalidParameter;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return kStatusNoDevice;
        case LIBUSB_ERROR_BUSY:
            return kStatusBusy;
        case LIBUSB_ERROR_TIMEOUT:
            return kStatusTimeout;
        case LIBUSB_ERROR_OVERFLOW:
            return kStatusOverflow;
        case LIBUSB_ERROR_PIPE:
            return kStatusStall;
        case LIBUSB_ERROR_INTERRUPTED:
            return kStatusCancelled;
        default:
            return kStatusIoError;
    }
}

// Translates the end state of a transfer that was accepted, while StatusFromLibusbError serves
// calls that failed at once. Transfer turns a cancel caused by Close into kStatusNoDevice before
// it gets here.
Status StatusFromLibusbTransfer(int transferStatus) {
    switch (transferStatus) {
        case LIBUSB_TRANSFER_COMPLETED:
            return kSuccess;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return kStatusTimeout;
        case LIBUSB_TRANSFER_STALL:
            return kStatusStall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return kStatusNoDevice;
        case LIBUSB_TRANSFER_OVERFLOW:
            return kStatusOverflow;
        case LIBUSB_TRANSFER_CANCELLED:
            return kStatusCancelled;
        default:
            return kStatusIoError;
    }
}

namespace {

void Trace(const char* what, int error) {
    if (platform::DebugEnabled()) {
        char line[128];
        std::snprintf(line, sizeof(line), "usbhost: libusb %s: %s", what, libusb_error_name(error));
        platform::DebugOutput(line);
    }
}

// Owns the libusb context, which must outlive every handle opened in it: each device keeps it
// alive. The hot-plug queue lives here too, because libusb may still be inside the callback
// when deregistration returns.
class Context {
  public:
    struct Event {
        bool arrived = false;
        libusb_device* device = nullptr;  // one reference held by the event
    };

    static std::shared_ptr<Context> Create() {
        libusb_context* ctx = nullptr;
        const int r = libusb_init(&ctx);
        if (r != LIBUSB_SUCCESS) {
            Trace("init", r);
            return nullptr;
        }
        return std::shared_ptr<Context>(new Context(ctx));
    }
    // The order matters: deregister the callback, then drop the references of events nobody took,
    // and only then end the context those devices belong to.
    ~Context() {
        if (m_hasHotplug) {
            libusb_hotplug_deregister_callback(m_ctx, m_hotplug);
        }
        for (const Event& e : m_events) {
            libusb_unref_device(e.device);
        }
        libusb_exit(m_ctx);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    libusb_context* Get() const { return m_ctx; }

    // Arrivals are only queued in the callback: opening a device inside it is not allowed.
    bool StartHotplug() {
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
            return false;
        }
        // The enumerate flag makes libusb call OnHotplug for devices already present before this
        // returns. OnHotplug locks m_mutex, so the mutex must not be held here.
        const int r = libusb_hotplug_register_callback(
            m_ctx,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &Context::OnHotplug, this, &m_hotplug);
        if (r != LIBUSB_SUCCESS) {
            Trace("hot-plug registration", r);
            return false;
        }
        m_hasHotplug = true;
        return true;
    }

    // Swaps the queue out so that the lock is not held while the caller opens devices. The caller
    // takes over one reference per event and must drop it. Clearing m_woken loses nothing, because
    // Run looks at the lost and stop flags after this call.
    std::deque<Event> TakeEvents() {
        std::lock_guard lock(m_mutex);
        std::deque<Event> events;
        events.swap(m_events);
        m_woken = false;
        return events;
    }

    // Handles libusb's events (and so hot-plug) for up to `ms`, or less when woken.
    void HandleEvents(uint32_t ms) {
        // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us.
        timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
        libusb_handle_events_timeout_completed(m_ctx, &tv, nullptr);
    }

    // Waits without handling events (no hot-plug) until woken or `ms` passed.
    void Wait(uint32_t ms) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_woken; });
        m_woken = false;
    }

    // Ends either kind of sleep: the condition variable serves Wait, the interrupt serves
    // HandleEvents. The flag is set under the lock so that Wait cannot miss a wake that comes just
    // before it sleeps.
    void Wake() {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
        }
        m_cv.notify_all();
        libusb_interrupt_event_handler(m_ctx);
    }

  private:
    explicit Context(libusb_context* ctx) : m_ctx(ctx) {}

    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device,
                                     libusb_hotplug_event event, void* userData) {
        auto* self = static_cast<Context*>(userData);
        {
            std::lock_guard lock(self->m_mutex);
            // The added reference keeps the device valid after the callback returns, until Run has
            // dealt with the event.
            self->m_events.push_back(
                Event{event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(device)});
            self->m_woken = true;
        }
        self->m_cv.notify_all();
        // Zero keeps the callback registered; any other value would make libusb remove it.
        return 0;
    }

    libusb_context* const m_ctx;
    libusb_hotplug_callback_handle m_hotplug = 0;
    // Set once registration succeeded, so the destructor does not deregister a handle it never
    // got.
    bool m_hasHotplug = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
    std::deque<Event> m_events;
};

// One opened device with its interface claimed. Every call that uses the handle counts as a
// user; Close waits for the users after cancelling their transfers, so the handle is never
// closed under a running call. Calls after Close fail with kStatusNoDevice.
class LibusbDevice final : public BackendDevice {
  public:
    // Takes over an opened handle whose interface is already claimed, and adds its own reference
    // to the device. From here on Close is what releases the interface and closes the handle.
    LibusbDevice(std::shared_ptr<Context> context, libusb_device* device,
                 libusb_device_handle* handle, uint8_t interface)
        : m_context(std::move(context)),
          m_device(libusb_ref_device(device)),
          m_handle(handle),
          m_interface(interface) {}
    // The device reference is dropped in the body, before m_context is destroyed: this object may
    // be the last owner of the context.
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
    // Lives on the stack of the Transfer call that waits for it, so that call must not return
    // before the callback has run.
    struct Waiter {
        std::atomic<bool> done{false};
        int completed = 0;  // libusb's own flag for libusb_handle_events_completed
    };
    static void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) {
        auto* waiter = static_cast<Waiter*>(transfer->user_data);
        waiter->completed = 1;
        // This store comes last: once done is true the waiting thread may return and the waiter is
        // gone, so nothing may touch it afterwards.
        waiter->done.store(true);
    }

    libusb_device_handle* Enter();
    void Leave();
    // Sets the flag before waking, so that the driver thread finds it when it looks. The detach
    // itself is left to that thread.
    void MarkLost() {
        m_lost.store(true);
        m_context->Wake();
    }

    const std::shared_ptr<Context> m_context;
    libusb_device* const m_device;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    libusb_device_handle* m_handle;  // null once closed
    const uint8_t m_interface;
    bool m_closing = false;
    int m_users = 0;
    // Submitted transfers that have not yet been collected, guarded by m_mutex; Close cancels what
    // it finds here.
    std::vector<libusb_transfer*> m_inFlight;
    std::atomic<bool> m_lost{false};
};

// Lends the handle to one call and counts it as a user. A non-null result must be paired with
// Leave, or Close waits its full time for a user that never goes; after null there is nothing to
// undo.
libusb_device_handle* LibusbDevice::Enter() {
    std::lock_guard lock(m_mutex);
    if (m_closing || m_handle == nullptr) {
        return nullptr;
    }
    ++m_users;
    return m_handle;
}

void LibusbDevice::Leave() {
    {
        std::lock_guard lock(m_mutex);
        --m_users;
    }
    m_idle.notify_all();
}

void LibusbDevice::Close() {
    std::unique_lock lock(m_mutex);
    // Transfer checks this flag and submits under the same lock. A transfer is therefore either
    // already in m_inFlight and cancelled below, or it sees the flag and fails.
    m_closing = true;
    for (libusb_transfer* t : m_inFlight) {
        libusb_cancel_transfer(t);
    }
    // The cancelled transfers complete on their own threads, which handle libusb's events.
    if (!m_idle.wait_for(lock, std::chrono::milliseconds(kLibusbCloseWaitMs),
                         [&] { return m_users == 0; })) {
        // The handle stays set after a timeout, so a later Close, at the latest the destructor's,
        // tries again.
        platform::DebugOutput("usbhost: libusb device still in use; closed when released");
        return;
    }
    // Taking the handle out under the lock makes a repeated Close find null and do nothing. The
    // libusb calls then run without the lock.
    libusb_device_handle* handle = m_handle;
    m_handle = nullptr;
    lock.unlock();
    if (handle != nullptr) {
        libusb_release_interface(handle, m_interface);
        libusb_close(handle);
    }
}

Status LibusbDevice::Transfer(uint32_t pipe, bool read, uint8_t* buffer, uint32_t size,
                              uint32_t* transferred, const uint8_t* setupPacket,
                              uint32_t timeoutMs) {
    *transferred = 0;
    constexpr uint32_t kSetupSize = LIBUSB_CONTROL_SETUP_SIZE;
    // Endpoint number 0 is the control endpoint, whatever the direction bit of the pipe says. It
    // cannot work without the 8-byte setup packet, which is why a null one is rejected below.
    const bool control = (pipe & 0x0F) == 0;
    if (size > kLibusbMaxTransfer || (control && setupPacket == nullptr)) {
        return kStatusInvalidParameter;
    }
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (t == nullptr) {
        return kStatusIoError;
    }
    Waiter waiter;
    std::vector<uint8_t> controlBuffer;
    // Holds for bulk. A control transfer takes its direction from bit 7 of the first setup byte
    // instead, and `read` is then ignored.
    bool in = read;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing || m_handle == nullptr) {
            libusb_free_transfer(t);
            return kStatusNoDevice;
        }
        if (control) {
            in = (setupPacket[0] & LIBUSB_ENDPOINT_IN) != 0;
            // libusb wants the setup packet and the data in one buffer. For 64 bytes of data that
            // is 72 bytes, with the data starting at offset 8; for OUT the caller's bytes are
            // copied there first.
            controlBuffer.assign(kSetupSize + size, 0);
            std::memcpy(controlBuffer.data(), setupPacket, kSetupSize);
            if (!in && size > 0) {
                std::memcpy(controlBuffer.data() + kSetupSize, buffer, size);
            }
            // The setup packet's wLength must agree with the buffer libusb is given.
            controlBuffer[6] = static_cast<uint8_t>(size);
            // Little-endian: a size of 300 (0x012C) puts 0x2C in byte 6 and 0x01 in byte 7.
            controlBuffer[7] = static_cast<uint8_t>(size >> 8);
            libusb_fill_control_transfer(t, m_handle, controlBuffer.data(), &OnTransferDone,
                                         &waiter, timeoutMs);
        } else {
            // Joins the endpoint number with the direction from `read`: pipe 1 with read gives
            // 0x81, pipe 3 without it gives 0x03.
            const auto endpoint =
                static_cast<uint8_t>((pipe & 0x0F) | (read ? LIBUSB_ENDPOINT_IN : 0));
            // Bulk data moves directly in the caller's buffer, so the buffer must stay valid until
            // Transfer returns.
            libusb_fill_bulk_transfer(t, m_handle, endpoint, buffer, static_cast<int>(size),
                                      &OnTransferDone, &waiter, timeoutMs);
        }
        // Submitted under the lock, so that Close cannot take the handle away between the check
        // above and the entry in m_inFlight. The completion callback does not need this lock, so
        // it cannot block on it.
        const int r = libusb_submit_transfer(t);
        if (r != LIBUSB_SUCCESS) {
            libusb_free_transfer(t);
            if (r == LIBUSB_ERROR_NO_DEVICE) {
                MarkLost();
            }
            return StatusFromLibusbError(r);
        }
        m_inFlight.push_back(t);
        // Counts the transfer as a user, as Enter would, but in the same locked step as the
        // submission. Leave undoes it below.
        ++m_users;
    }
    // The waiter, the control buffer and the transfer are all in libusb's hands until the callback
    // has run, so even an error or a cancel does not end this loop early. Passing the completed
    // flag lets libusb return when another thread has already handled this transfer's completion,
    // instead of sleeping for an event that is past.
    while (!waiter.done.load()) {
        const int r = libusb_handle_events_completed(m_context->Get(), &waiter.completed);
        if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED) {
            // libusb cannot wait for events any more; get the transfer back by cancelling it.
            libusb_cancel_transfer(t);
        }
    }
    bool closing;
    {
        // The transfer leaves the list before it is freed; otherwise Close could cancel freed
        // memory. The closing flag is read in the same step, to tell a cancel by Close from any
        // other.
        std::lock_guard lock(m_mutex);
        m_inFlight.erase(std::find(m_inFlight.begin(), m_inFlight.end(), t));
        closing = m_closing;
    }
    // Bytes moved before a timeout or error are reported as well. The length is held between 0 and
    // size because it bounds the copy below.
    const uint32_t moved =
        std::min<uint32_t>(static_cast<uint32_t>(std::max(t->actual_length, 0)), size);
    // Only control IN data needs copying back, from behind the setup packet; bulk IN data is
    // already in the caller's buffer.
    if (control && in && moved > 0) {
        std::memcpy(buffer, controlBuffer.data() + kSetupSize, moved);
    }
    *transferred = moved;
    const int transferStatus = t->status;
    libusb_free_transfer(t);
    // From here Close may close the handle, so nothing after this line uses it.
    Leave();
    if (transferStatus == LIBUSB_TRANSFER_NO_DEVICE) {
        MarkLost();
    }
    // A cancel made by Close means to the caller that the device is gone, the same answer a call
    // after Close gets.
    if (transferStatus == LIBUSB_TRANSFER_CANCELLED && closing) {
        return kStatusNoDevice;
    }
    return StatusFromLibusbTransfer(transferStatus);
}

Status LibusbDevice::ResetPipe(uint32_t pipe) {
    libusb_device_handle* handle = Enter();
    if (handle == nullptr) {
        return kStatusNoDevice;
    }
    // The pipe goes in as the whole endpoint address, direction bit included: 0x81 for the IN
    // side. Transfer differs in building the address from the low four bits and `read`.
    const int r = libusb_clear_halt(handle, static_cast<uint8_t>(pipe));
    Leave();
    if (r == LIBUSB_ERROR_NO_DEVICE) {
        MarkLost();
    }
    return StatusFromLibusbError(r);
}

Status LibusbDevice::ResetDevice(uint32_t /*options*/) {
    libusb_device_handle* handle = Enter();
    if (handle == nullptr) {
        return kStatusNoDevice;
    }
    const int r = libusb_reset_device(handle);
    Leave();
    if (r == LIBUSB_ERROR_NOT_FOUND || r == LIBUSB_ERROR_NO_DEVICE) {
        MarkLost();
    }
    return StatusFromLibusbError(r);
}

// Reads descriptors without opening the device. It gives nothing when the device descriptor fails;
// when just the configuration fails, the summary has no interfaces and ChooseInterface refuses it.
std::optional<DeviceSummary> Summarise(libusb_device* device) {
    libusb_device_descriptor dd;
    if (libusb_get_device_descriptor(device, &dd) != LIBUSB_SUCCESS) {
        return std::nullopt;
    }
    DeviceSummary summary;
    summary.vendorId = dd.idVendor;
    summary.productId = dd.idProduct;
    summary.deviceClass = dd.bDeviceClass;
    summary.deviceSubClass = dd.bDeviceSubClass;
    libusb_config_descriptor* config = nullptr;
    // A device may have no active configuration yet; its first one then stands in.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
        libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
        return summary;
    }
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1) {
            continue;
        }
        // Only alternate setting 0 is looked at, and TryAttach selects no other after claiming.
        const libusb_interface_descriptor& alt = interface.altsetting[0];
        InterfaceSummary s;
        s.number = alt.bInterfaceNumber;
        s.interfaceClass = alt.bInterfaceClass;
        s.interfaceSubClass = alt.bInterfaceSubClass;
        s.interfaceProtocol = alt.bInterfaceProtocol;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            s.endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
        }
        summary.interfaces.push_back(std::move(s));
    }
    libusb_free_config_descriptor(config);
    return summary;
}

// Runs the search on its own thread and holds at most one device at a time. Other threads reach it
// through Stop, which shares just m_stop and the wake-up with that thread.
class LibusbDriver final : public BackendDriver {
  public:
    // The notifier is kept by reference and called from the thread started here, so it must
    // outlive the driver. Calls to it can begin before this constructor returns.
    LibusbDriver(const std::optional<UsbId>& wanted, std::vector<MatchEntry> tables,
                 Notifier& notifier, LibusbWatch watch)
        : m_wanted(wanted),
          m_tables(std::move(tables)),
          m_notifier(notifier),
          // Set up on the caller's thread: when the library is being unloaded the event
          // thread must not be the first to reach what the dynamic loader still has to bind.
          m_context(Context::Create()),
          m_hotplug(m_context && watch == LibusbWatch::HotplugWhereAvailable &&
                    m_context->StartHotplug()),
          m_thread([this] { Run(); }) {}
    ~LibusbDriver() override { Stop(); }
    bool UsesHotplug() const { return m_hotplug; }

    // Wakes the thread wherever it sleeps, then waits for it to end. A second call finds nothing
    // to join. It must not be called from within a Notifier callback, since the thread would then
    // join itself.
    void Stop() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            if (m_context) {
                m_context->Wake();
            }
        }
        m_cv.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

  private:
    bool Stopping() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }
    // False when stopped while waiting.
    void WaitUntilStopped() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_stop; });
    }
    void Run();
    void Scan();
    bool TryAttach(libusb_device* device);
    // Says once per device and reason, under TALVORIN_DEBUG, why a device was not taken: without
    // it a technician sees only "not connected" after the search.
    void SayNotTaken(libusb_device* device, const DeviceSummary* summary, const char* why);
    // Reports changes only: busy, busy, success leads to two calls of Refused, not three.
    void NoteRefusal(Status why) {
        if (why != m_refusal) {
            m_refusal = why;
            m_notifier.Refused(why);
        }
    }
    void DropCurrent();
    bool Declined(libusb_device* device) const {
        return std::find(m_declined.begin(), m_declined.end(), device) != m_declined.end();
    }
    // Drops a declined device that was unplugged. When plugged in again it arrives as a new device
    // and is offered again.
    void Forget(libusb_device* device) {
        const auto it = std::find(m_declined.begin(), m_declined.end(), device);
        if (it != m_declined.end()) {
            libusb_unref_device(*it);
            m_declined.erase(it);
        }
    }

    const std::optional<UsbId> m_wanted;
    const std::vector<MatchEntry> m_tables;
    Notifier& m_notifier;
    // Null when libusb cannot start (no USB on this computer): then no device ever attaches.
    const std::shared_ptr<Context> m_context;
    const bool m_hotplug;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;

    // The thread's own state.
    std::shared_ptr<LibusbDevice> m_current;
    // The reference also keeps the object's address from being reused, so comparing pointers
    // cannot mistake a new device for a declined one.
    std::vector<libusb_device*> m_declined;  // refused by the user; referenced
    // Makes Run scan again after kLibusbRetryMs even with hot-plug, as no event tells when a
    // device becomes free or its permissions change.
    bool m_retry = false;                    // a candidate could not be opened
    bool m_busySeen = false;                 // a candidate was held by another program
    Status m_refusal = kSuccess;             // as last reported
    std::set<std::string> m_said;            // the not-taken lines already traced
    // Declared last, so that the members Run uses are initialised before the thread starts.
    std::thread m_thread;
};

// Each pass takes the queued events, drops a lost device, scans if asked to, and then sleeps.
// Without a context it just waits for Stop, so the driver behaves the same to its owner.
void LibusbDriver::Run() {
    const std::shared_ptr<Context>& context = m_context;
    if (!context) {
        WaitUntilStopped();
        return;
    }
    const bool hotplug = m_hotplug;
    // With hot-plug, the devices present at start are already queued as arrivals.
    bool rescan = !hotplug;
    for (;;) {
        for (const Context::Event& e : context->TakeEvents()) {
            if (e.arrived) {
                // Arrivals are passed over while a device is held. That is why losing it asks for
                // a scan: those devices send no second arrival.
                if (!m_current && !Declined(e.device)) {
                    TryAttach(e.device);
                }
            } else {
                Forget(e.device);
                if (m_current && m_current->Device() == e.device) {
                    DropCurrent();
                    rescan = true;
                }
            }
            // Gives back the event's own reference; TryAttach and m_declined have taken theirs
            // where they keep the device.
            libusb_unref_device(e.device);
        }
        if (m_current && m_current->Lost()) {
            DropCurrent();
            rescan = true;
        }
        if (rescan) {
            Scan();
        }
        // Checked on both sides of the sleep: here so that a stop during an attach or scan does
        // not wait first, and below so that no new pass begins.
        if (Stopping()) {
            break;
        }
        // Hot-plug callbacks are delivered while libusb's events are handled, so that branch has
        // to sleep inside libusb. Polling has nothing to receive here, and a running transfer
        // handles its own events.
        if (hotplug) {
            context->HandleEvents(m_retry ? kLibusbRetryMs : kLibusbEventWaitMs);
        } else {
            context->Wait(m_retry ? std::min(kLibusbRetryMs, kLibusbPollMs) : kLibusbPollMs);
        }
        if (Stopping()) {
            break;
        }
        rescan = !hotplug || m_retry;
    }
    // The detach is reported on this thread before it ends, as Stop promises.
    DropCurrent();
    for (libusb_device* d : m_declined) {
        libusb_unref_device(d);
    }
    m_declined.clear();
}

// Without hot-plug this also notices that the current device went away.
void LibusbDriver::Scan() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context->Get(), &list);
    if (count < 0) {
        Trace("device list", static_cast<int>(count));
        return;
    }
    // libusb lists a device that is still connected under the same pointer as long as it is
    // referenced, and m_current holds a reference. A pointer missing from the list thus means the
    // device is gone.
    if (m_current && std::find(list, list + count, m_current->Device()) == list + count) {
        DropCurrent();
    }
    for (auto it = m_declined.begin(); it != m_declined.end();) {
        if (std::find(list, list + count, *it) == list + count) {
            libusb_unref_device(*it);
            it = m_declined.erase(it);
        } else {
            ++it;
        }
    }
    // Cleared before the candidates are tried, so that both flags describe this scan alone;
    // TryAttach sets them again where needed.
    m_retry = false;
    m_busySeen = false;
    for (ssize_t i = 0; i < count && !m_current; ++i) {
        if (!Declined(list[i])) {
            TryAttach(list[i]);
        }
    }
    // The 1 drops the list's reference on each device. Those kept in m_current or m_declined hold
    // their own.
    libusb_free_device_list(list, 1);
    // Busy is reported when nothing was taken and a candidate was held elsewhere. Any other result
    // clears an earlier busy, for example when that device was unplugged.
    NoteRefusal(!m_current && m_busySeen ? kStatusBusy : kSuccess);
}

void LibusbDriver::SayNotTaken(libusb_device* device, const DeviceSummary* summary,
                               const char* why) {
    if (!platform::DebugEnabled()) {
        return;
    }
    char line[256];
    std::snprintf(line, sizeof(line), "usbhost: libusb usb:%03u/%03u %04x:%04x not taken: %s",
                  libusb_get_bus_number(device), libusb_get_device_address(device),
                  summary != nullptr ? summary->vendorId : 0,
                  summary != nullptr ? summary->productId : 0, why);
    // Bounded: a computer has few devices, and the polling rescan must not repeat the lines.
    constexpr std::size_t kMaxSaid = 256;
    // The whole line is the key, so the same device with another reason, or at a new address, is
    // traced again. Once the set is full, new lines are dropped too.
    if (m_said.size() >= kMaxSaid || !m_said.insert(line).second) {
        return;
    }
    platform::DebugOutput(line);
}

namespace {

// The serial number string; left empty when the device has none or does not give it.
void ReadSerial(libusb_device* device, libusb_device_handle* handle, char* serial,
                std::size_t capacity) {
    libusb_device_descriptor descriptor{};
    // Index 0 in the descriptor means the device has no serial string.
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS ||
        descriptor.iSerialNumber == 0) {
        return;
    }
    uint8_t data[kMaxStringDescriptor];
    int n = libusb_get_string_descriptor(handle, 0, 0, data, sizeof(data));
    // String descriptor 0 lists the languages the device offers, and the serial is asked for in
    // the first. If that list cannot be read, language 0 is tried.
    const uint16_t language = n > 0 ? FirstLanguageId(data, static_cast<std::size_t>(n)) : 0;
    n = libusb_get_string_descriptor(handle, descriptor.iSerialNumber, language, data,
                                     sizeof(data));
    if (n > 0) {
        // One byte of the capacity is left for the terminating zero.
        const std::string text =
            DecodeStringDescriptor(data, static_cast<std::size_t>(n), capacity - 1);
        std::snprintf(serial, capacity, "%s", text.c_str());
    }
}

// usb:BUS-PORT[.PORT...], as the kernel names the device: it stays the same across replugs
// into the same socket, unlike the device address. The bus/address where ports are not known.
void BusPath(libusb_device* device, DeviceInfo& info) {
    // USB allows at most seven ports in a path, so eight bytes hold it.
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof(ports));
    // Copies info.location, so the caller must have filled that in first.
    if (n <= 0) {
        std::snprintf(info.address, sizeof(info.address), "%s", info.location);
        return;
    }
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < n; ++i) {
        // Bus 3 with ports 1 and 4 gives usb:3-1.4.
        path += (i ? "." : "") + std::to_string(ports[i]);
    }
    std::snprintf(info.address, sizeof(info.address), "%s", path.c_str());
}

}  // namespace

// Goes from the cheapest check to the final one: descriptors, open, claim, then the notifier's
// decision. A device that fails to open or be claimed is retried, one the notifier refuses is
// remembered, and one that does not match is simply looked at again in the next scan.
bool LibusbDriver::TryAttach(libusb_device* device) {
    const auto summary = Summarise(device);
    const auto interface = summary ? ChooseInterface(*summary, m_wanted, m_tables) : std::nullopt;
    if (!interface) {
        const bool otherId =
            summary && m_wanted &&
            (summary->vendorId != m_wanted->vendorId || summary->productId != m_wanted->productId);
        SayNotTaken(device, summary ? &*summary : nullptr,
                    !summary  ? "its descriptors cannot be read"
                    : otherId ? "not the device KOBRI_USB_ID names"
                              : "no interface with bulk endpoints 0x03 OUT and 0x81 IN");
        return false;
    }
    libusb_device_handle* handle = nullptr;
    int r = libusb_open(device, &handle);
    if (r != LIBUSB_SUCCESS) {
        SayNotTaken(device, &*summary,
                    r == LIBUSB_ERROR_ACCESS
                        ? "no permission to open it (is the udev rule 70-talvorin-obx.rules "
                          "installed? see packaging/real-device.md)"
                        : libusb_error_name(r));
        // The failure may pass, for instance when access rights are applied shortly after the
        // device arrives.
        m_retry = true;
        return false;
    }
    // Takes the interface from a kernel driver that holds it, and gives it back on release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    r = libusb_claim_interface(handle, *interface);
    if (r != LIBUSB_SUCCESS) {
        // No LibusbDevice owns the handle yet, so it has to be closed here.
        libusb_close(handle);
        m_retry = true;
        if (r == LIBUSB_ERROR_BUSY) {
            SayNotTaken(device, &*summary, "busy: another program holds its interface");
            m_busySeen = true;
            // Reported at once, because a hot-plug arrival is tried outside Scan. Should a later
            // candidate in the same scan be taken, Attach clears it.
            NoteRefusal(kStatusBusy);
        } else {
            SayNotTaken(device, &*summary, libusb_error_name(r));
        }
        return false;
    }
    // The handle now belongs to this object, and the paths below must not close it themselves.
    auto opened = std::make_shared<LibusbDevice>(m_context, device, handle, *interface);
    DeviceInfo info;
    info.vendorId = summary->vendorId;
    info.productId = summary->productId;
    info.deviceClass = summary->deviceClass;
    std::snprintf(info.location, sizeof(info.location), "usb:%03u/%03u",
                  libusb_get_bus_number(device), libusb_get_device_address(device));
    ReadSerial(device, handle, info.serial, sizeof(info.serial));
    BusPath(device, info);
    if (!m_notifier.Attach(opened, info)) {
        // The notifier may have kept a pointer to the device, so it is closed explicitly rather
        // than left to the destructor.
        opened->Close();
        m_declined.push_back(libusb_ref_device(device));
        return false;
    }
    // Set after Attach returned. If the device was lost during Attach, its flag is still set and
    // Run drops it in the same or the next pass.
    m_current = std::move(opened);
    m_refusal = kSuccess;  // the registry clears its own on a taken device
    m_said.clear();        // after a loss, say again why a device is not taken
    return true;
}

// Does nothing without a current device, so Run can call it unconditionally at its end.
void LibusbDriver::DropCurrent() {
    if (!m_current) {
        return;
    }
    // Detach is reported before the handle is closed. Holders of the device may keep their
    // pointer; Close ends their running transfers.
    m_notifier.Detach(m_current);
    m_current->Close();
    m_current.reset();
}

}  // namespace

std::unique_ptr<BackendDriver> MakeLibusbDriver(const std::optional<UsbId>& wanted,
                                                std::vector<MatchEntry> tables, Notifier& notifier,
                                                LibusbWatch watch) {
    return std::make_unique<LibusbDriver>(wanted, std::move(tables), notifier, watch);
}

// A driver of another backend fails the cast and gives false. For this one the answer is fixed at
// construction and does not change later.
bool LibusbUsesHotplug(const BackendDriver& driver) {
    const auto* libusb = dynamic_cast<const LibusbDriver*>(&driver);
    return libusb != nullptr && libusb->UsesHotplug();
}

}  // namespace usbhost
