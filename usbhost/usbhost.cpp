#include "usbhost/usbhost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "usbhost/backend.h"
#include "usbhost/device_list.h"
#include "usbhost/libusb_backend.h"
#include "usbhost/selection.h"
#include "usbhost/usbip_backend.h"

namespace usbhost {

namespace {

struct DriverEntry;

// Handles are small numbers, never reused, so a stale handle cannot reach a newer device.
class Registry {
  public:
    DeviceHandle AddDevice(const std::shared_ptr<BackendDevice>& device) {
        std::lock_guard lock(m_mutex);
        const uintptr_t id = m_nextId++;
        m_devices[id] = device;
        return reinterpret_cast<DeviceHandle>(id);
    }
    DeviceHandle HandleOf(const BackendDevice* device) {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, entry] : m_devices) {
            if (entry.get() == device) {
                return reinterpret_cast<DeviceHandle>(id);
            }
        }
        return nullptr;
    }
    void RemoveDevice(DeviceHandle handle) {
        std::lock_guard lock(m_mutex);
        m_devices.erase(reinterpret_cast<uintptr_t>(handle));
    }
    std::shared_ptr<BackendDevice> Device(DeviceHandle handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(reinterpret_cast<uintptr_t>(handle));
        return it != m_devices.end() ? it->second : nullptr;
    }
    DriverHandle AddDriver(const std::shared_ptr<DriverEntry>& driver) {
        std::lock_guard lock(m_mutex);
        const uintptr_t id = m_nextId++;
        m_drivers[id] = driver;
        return reinterpret_cast<DriverHandle>(id);
    }
    std::shared_ptr<DriverEntry> Driver(DriverHandle handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_drivers.find(reinterpret_cast<uintptr_t>(handle));
        return it != m_drivers.end() ? it->second : nullptr;
    }
    std::shared_ptr<DriverEntry> TakeDriver(DriverHandle handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_drivers.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_drivers.end()) {
            return nullptr;
        }
        auto driver = it->second;
        m_drivers.erase(it);
        return driver;
    }

  private:
    std::mutex m_mutex;
    // Starts at 1 because an id of 0 would become a null handle, which stands for "no device" in
    // HandleOf. Devices and drivers draw from the same counter, so the two kinds never share a
    // number.
    uintptr_t m_nextId = 1;
    std::map<uintptr_t, std::shared_ptr<BackendDevice>> m_devices;
    std::map<uintptr_t, std::shared_ptr<DriverEntry>> m_drivers;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

struct DriverEntry final : Notifier {
    EventTable events;
    std::vector<MatchEntry> matchTables;
    std::string serial;  // the one device to take; empty: any
    std::unique_ptr<BackendDriver> backend;
    std::atomic<Status> refusal{kSuccess};

    bool Attach(const std::shared_ptr<BackendDevice>& device, const DeviceInfo& info) override {
        MatchCandidate candidate;
        candidate.vendorId = info.vendorId;
        candidate.productId = info.productId;
        candidate.deviceClass = info.deviceClass;
        if (!Matches(matchTables.data(), static_cast<uint32_t>(matchTables.size()), candidate)) {
            return false;
        }
        if (!serial.empty() && serial != info.serial) {
            if (platform::DebugEnabled()) {
                const std::string line = std::string("usbhost: ") + info.address + " serial \"" +
                                         info.serial + "\" not taken: KOBRI_USB_SERIAL names " +
                                         serial;
                platform::DebugOutput(line.c_str());
            }
            return false;
        }
        const DeviceHandle handle = TheRegistry().AddDevice(device);
        const bool taken =
            events.attach == nullptr || events.attach(handle, &info, events.userData);
        if (!taken) {
            TheRegistry().RemoveDevice(handle);
        } else {
            refusal = kSuccess;
        }
        return taken;
    }
    void Detach(const std::shared_ptr<BackendDevice>& device) override {
        const DeviceHandle handle = TheRegistry().HandleOf(device.get());
        if (handle == nullptr) {
            return;
        }
        if (events.detach != nullptr) {
            events.detach(handle, events.userData);
        }
        TheRegistry().RemoveDevice(handle);
    }
    void Refused(Status why) override { refusal = why; }
};

struct Selection {
    std::mutex mutex;
    Selected selected;
    // The values already reported, so a value is reported once, not at every device reset.
    std::string reportedUsb;
    std::string reportedUsbId;
    std::string reportedSerial;
};

Selection& TheSelection() {
    static Selection selection;
    return selection;
}

// Without this the user sees only "device not connected" after the search; the variable is the
// one thing they set, so say on standard error what is wrong with it.
void ReportNotUnderstood(std::string& reported, const char* variable, const char* value,
                         const char* expected) {
    // Only the last reported value is remembered, so a different bad value is reported again.
    if (reported == value) {
        return;
    }
    reported = value;
    const std::string line = std::string("kobri: ") + variable + "=\"" + value +
                             "\" is not understood; expected " + expected +
                             ". No USB device will be used.\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool Select() {
    Selection& s = TheSelection();
    std::lock_guard lock(s.mutex);
    Selected& selected = s.selected;
    selected = Selected{};
    const char* serial = std::getenv("KOBRI_USB_SERIAL");
    if (serial != nullptr && std::strlen(serial) > kMaxSerial) {
        ReportNotUnderstood(s.reportedSerial, "KOBRI_USB_SERIAL", serial,
                            "a device's serial of at most 127 characters");
        return false;
    }
    selected.serial = serial != nullptr ? serial : "";
    const char* url = std::getenv("KOBRI_USB");
    if (url != nullptr && url[0] != '\0') {
        const auto target = ParseUsbipUrl(url);
        if (!target) {
            ReportNotUnderstood(
                s.reportedUsb, "KOBRI_USB", url,
                "usbip://HOST[:PORT][/BUSID], for example usbip://127.0.0.1:3240/1-1");
            return false;
        }
        selected.usbip = *target;
        selected.backend = Backend::Usbip;
        return true;
    }
    const char* id = std::getenv("KOBRI_USB_ID");
    if (id != nullptr && id[0] != '\0') {
        selected.usbId = ParseUsbId(id);
        if (!selected.usbId) {
            ReportNotUnderstood(s.reportedUsbId, "KOBRI_USB_ID", id,
                                "VVVV:PPPP, the vendor and product IDs as four hexadecimal digits "
                                "each, for example 1d6b:0104");
            return false;
        }
    }
    selected.backend = Backend::Libusb;
    return true;
}

}  // namespace

Selected SelectFromEnvironment() {
    if (!Select()) {
        return Selected{};
    }
    Selection& s = TheSelection();
    std::lock_guard lock(s.mutex);
    return s.selected;
}

bool Matches(const MatchEntry* tables, uint32_t count, const MatchCandidate& candidate) {
    if (tables == nullptr || count == 0) {
        return true;
    }
    const auto ok = [](uint32_t want, uint32_t have) { return want == 0 || want == have; };
    const auto okIfKnown = [&](uint8_t want, const std::optional<uint8_t>& have) {
        return !have || ok(want, *have);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const MatchEntry& m = tables[i];
        if (ok(m.vendorId, candidate.vendorId) && ok(m.productId, candidate.productId) &&
            ok(m.deviceClass, candidate.deviceClass) &&
            okIfKnown(m.deviceSubClass, candidate.deviceSubClass) &&
            okIfKnown(m.interfaceClass, candidate.interfaceClass) &&
            okIfKnown(m.interfaceSubClass, candidate.interfaceSubClass) &&
            okIfKnown(m.interfaceProtocol, candidate.interfaceProtocol)) {
            return true;
        }
    }
    return false;
}

const char* DriverName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    return Select() ? name : nullptr;
}

Status Init(DriverHandle* driver, const MatchEntry* matchTables, uint32_t numMatchTables,
            const EventTable* events) {
    if (driver == nullptr || events == nullptr) {
        return kStatusInvalidParameter;
    }
    *driver = nullptr;
    Selection& s = TheSelection();
    Selected selected;
    {
        std::lock_guard lock(s.mutex);
        selected = s.selected;
    }
    if (selected.backend == Backend::None) {
        return kStatusNotInitialized;
    }
    auto entry = std::make_shared<DriverEntry>();
    entry->events = *events;
    if (matchTables != nullptr) {
        entry->matchTables.assign(matchTables, matchTables + numMatchTables);
    }
    entry->serial = selected.serial;
    *driver = TheRegistry().AddDriver(entry);
    // The backend may report a device at once, so the entry must be complete before it starts.
    entry->backend = selected.backend == Backend::Usbip
                         ? MakeUsbipDriver(selected.usbip, *entry)
                         : MakeLibusbDriver(selected.usbId, entry->matchTables, *entry);
    return kSuccess;
}

Status Transfer(DeviceHandle device, uint32_t pipe, uint32_t read, uint8_t* buffer, uint32_t size,
                uint32_t* transferred, const uint8_t* setupPacket, uint32_t timeoutMs) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (size > 0 && buffer == nullptr) {
        return kStatusInvalidParameter;
    }
    const auto dev = TheRegistry().Device(device);
    if (!dev) {
        return device == nullptr ? kStatusInvalidHandle : kStatusNoDevice;
    }
    uint32_t moved = 0;
    const Status status =
        dev->Transfer(pipe, read != 0, buffer, size, &moved, setupPacket, timeoutMs);
    if (transferred != nullptr) {
        *transferred = moved;
    }
    return status;
}

Status ResetPipe(DeviceHandle device, uint32_t pipe) {
    const auto dev = TheRegistry().Device(device);
    return dev ? dev->ResetPipe(pipe)
               : (device == nullptr ? kStatusInvalidHandle : kStatusNoDevice);
}

Status ResetDevice(DeviceHandle device, uint32_t options) {
    if (options != kResetOptionReset && options != kResetOptionCycle) {
        return kStatusInvalidParameter;
    }
    const auto dev = TheRegistry().Device(device);
    return dev ? dev->ResetDevice(options)
               : (device == nullptr ? kStatusInvalidHandle : kStatusNoDevice);
}

Status DeviceRefusal(DriverHandle driver) {
    const auto entry = TheRegistry().Driver(driver);
    return entry ? entry->refusal.load() : kStatusInvalidHandle;
}

// The local reference keeps the entry alive while Stop runs, since the backend may still deliver a
// detach to it. With usbip, Stop joins the notifying thread, so a call from inside a notification
// would have that thread wait for itself. A second call with the same handle finds nothing.
Status Uninit(DriverHandle driver) {
    const auto entry = TheRegistry().TakeDriver(driver);
    if (!entry) {
        return kStatusInvalidHandle;
    }
    if (entry->backend) {
        entry->backend->Stop();
    }
    return kSuccess;
}

}  // namespace usbhost
