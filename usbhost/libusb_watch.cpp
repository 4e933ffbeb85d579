/*
 * Watches for our device on a thread of its own, opens and claims it, and reports it to the
 * notifier. Run is the loop: it takes queued hot-plug events, drops a device that left or was
 * lost, scans the device list when needed, then sleeps until an event, a wake or a timeout.
 * Arrivals and scans both go through TryAttach and losses through DropCurrent, so at most one
 * device is attached at a time. The fields from m_current to m_said belong to that thread and have
 * no lock; m_stop is shared under m_mutex.
 */
#include "usbhost/libusb_backend.h"

#include <libusb.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "usbhost/libusb_context.h"
#include "usbhost/libusb_device.h"
#include "usbhost/libusb_select.h"

namespace usbhost {

namespace {

class LibusbDriver final : public BackendDriver {
  public:
    LibusbDriver(const std::optional<UsbId>& wanted, std::vector<MatchEntry> tables,
                 Notifier& notifier, LibusbWatch watch)
        : m_wanted(wanted),
          m_tables(std::move(tables)),
          m_notifier(notifier),
          // Set up on the caller's thread: when the library is being unloaded the event
          // thread must not be the first to reach what the dynamic loader still has to bind.
          m_context(LibusbContext::Create()),
          m_hotplug(m_context && watch == LibusbWatch::HotplugWhereAvailable &&
                    m_context->StartHotplug()),
          m_thread([this] { Run(); }) {}
    ~LibusbDriver() override { Stop(); }
    bool UsesHotplug() const { return m_hotplug; }

    // Must not be called from inside a notifier call: those run on the event thread, which would
    // then join itself. A repeated call is harmless, since the thread is no longer joinable.
    void Stop() override {
        {
            std::lock_guard lock(m_mutex);
            // Set before the wake, so the woken thread finds it. The notification on m_cv is for a
            // thread that has no context and sits in WaitUntilStopped.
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
    // Passes on changes only, because a busy device is met again on later scans; kSuccess
    // withdraws an earlier refusal.
    void NoteRefusal(Status why) {
        if (why != m_refusal) {
            m_refusal = why;
            m_notifier.Refused(why);
        }
    }
    void DropCurrent();
    // Comparing pointers works because the list holds a reference: the address cannot be reused
    // for another device while it is in here.
    bool Declined(libusb_device* device) const {
        return std::find(m_declined.begin(), m_declined.end(), device) != m_declined.end();
    }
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
    const std::shared_ptr<LibusbContext> m_context;
    // Its initialiser uses m_context, so it must stay declared after it.
    const bool m_hotplug;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;

    // The thread's own state.
    std::shared_ptr<LibusbDevice> m_current;
    std::vector<libusb_device*> m_declined;  // refused by the user; referenced
    bool m_retry = false;                    // a candidate could not be opened
    bool m_busySeen = false;                 // a candidate was held by another program
    Status m_refusal = kSuccess;             // as last reported
    std::set<std::string> m_said;            // the not-taken lines already traced
    // Declared last, so that the fields above are built before Run starts to use them.
    std::thread m_thread;
};

void LibusbDriver::Run() {
    const std::shared_ptr<LibusbContext>& context = m_context;
    if (!context) {
        WaitUntilStopped();
        return;
    }
    const bool hotplug = m_hotplug;
    // With hot-plug, the devices present at start are already queued as arrivals.
    bool rescan = !hotplug;
    for (;;) {
        for (const LibusbContext::Event& e : context->TakeEvents()) {
            if (e.arrived) {
                // A second suitable device is passed over while one is attached; the scan after a
                // loss can still find it.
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
            // Gives back the reference the callback took; a device that is kept longer has a
            // reference of its own.
            libusb_unref_device(e.device);
        }
        // A transfer or reset can find the device gone before a hot-plug event says so, or without
        // one.
        if (m_current && m_current->Lost()) {
            DropCurrent();
            rescan = true;
        }
        if (rescan) {
            Scan();
        }
        // Looked at before sleeping as well as after, so that a Stop during an attach does not
        // wait out the timeout.
        if (Stopping()) {
            break;
        }
        if (hotplug) {
            context->HandleEvents(m_retry ? kLibusbRetryMs : kLibusbEventWaitMs);
        } else {
            // With these constants both cases come to 500 ms, since min(1000, 500) is 500.
            context->Wait(m_retry ? std::min(kLibusbRetryMs, kLibusbPollMs) : kLibusbPollMs);
        }
        if (Stopping()) {
            break;
        }
        // With hot-plug, a candidate that could not be opened or claimed sends no new arrival, so
        // only a scan can try it again.
        rescan = !hotplug || m_retry;
    }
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
    // Returning here leaves m_retry as it was, so a retry that was due stays due.
    if (count < 0) {
        TraceLibusb("device list", static_cast<int>(count));
        return;
    }
    // While we hold a reference, libusb lists a connected device as the same object, so a pointer
    // that is not in the list means the device went away.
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
    // Both flags are to tell of this pass only; TryAttach sets them again where a candidate fails.
    m_retry = false;
    m_busySeen = false;
    for (ssize_t i = 0; i < count && !m_current; ++i) {
        if (!Declined(list[i])) {
            TryAttach(list[i]);
        }
    }
    // Drops the list's own references; the current and the declined devices keep theirs.
    libusb_free_device_list(list, 1);
    // Busy stands only while nothing is attached. Once the other program lets go or the device is
    // unplugged, the next scan clears it.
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
    // The line includes the device address, so a device replugged under a new address is traced
    // again. After 256 different lines nothing more is traced until a device is attached.
    if (m_said.size() >= kMaxSaid || !m_said.insert(line).second) {
        return;
    }
    platform::DebugOutput(line);
}

// Opens, claims and offers one device, and returns true only when the notifier took it. A failure
// to open or claim sets m_retry; an unsuitable or declined device does not.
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
        m_retry = true;
        return false;
    }
    // Takes the interface from a kernel driver that holds it, and gives it back on release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    // libusb detaches the kernel driver during the claim, so auto-detach has to be switched on
    // before it.
    r = libusb_claim_interface(handle, *interface);
    if (r != LIBUSB_SUCCESS) {
        libusb_close(handle);
        m_retry = true;
        if (r == LIBUSB_ERROR_BUSY) {
            SayNotTaken(device, &*summary, "busy: another program holds its interface");
            m_busySeen = true;
            NoteRefusal(kStatusBusy);
        } else {
            SayNotTaken(device, &*summary, libusb_error_name(r));
        }
        return false;
    }
    // From here `opened` owns the handle and the claim, and its Close gives both back; calling
    // libusb_close on the handle below would close it twice.
    auto opened = std::make_shared<LibusbDevice>(m_context, device, handle, *interface);
    DeviceInfo info;
    info.vendorId = summary->vendorId;
    info.productId = summary->productId;
    info.deviceClass = summary->deviceClass;
    // Filled in before LibusbBusPath, which falls back to it. Bus 1, address 7 gives usb:001/007.
    std::snprintf(info.location, sizeof(info.location), "usb:%03u/%03u",
                  libusb_get_bus_number(device), libusb_get_device_address(device));
    ReadLibusbSerial(device, handle, info.serial, sizeof(info.serial));
    LibusbBusPath(device, info);
    if (!m_notifier.Attach(opened, info)) {
        opened->Close();
        // Remembered with a reference until it is unplugged, so that a refused device is not
        // offered again on the next scan.
        m_declined.push_back(libusb_ref_device(device));
        return false;
    }
    m_current = std::move(opened);
    m_refusal = kSuccess;  // the registry clears its own on a taken device
    m_said.clear();        // after a loss, say again why a device is not taken
    return true;
}

void LibusbDriver::DropCurrent() {
    if (!m_current) {
        return;
    }
    // The notifier hears of the loss before Close cancels the running transfers and waits for
    // them. Others may still hold the object after the reset; their calls then fail with
    // kStatusNoDevice.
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

bool LibusbUsesHotplug(const BackendDriver& driver) {
    // A driver of another type gives null here, and so the answer false.
    const auto* libusb = dynamic_cast<const LibusbDriver*>(&driver);
    return libusb != nullptr && libusb->UsesHotplug();
}

}  // namespace usbhost
