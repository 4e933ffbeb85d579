/*
 * Loads the link driver, looks up its exports for a channel, and decides which thread may use the
 * link. Acquire and TryAcquire hand out Hold objects; ownership belongs to a thread and nests,
 * with m_depth counting the levels and m_stops keeping one stop function per level, both under
 * m_mu. Bind has to run before a device can be found, because the device checks go through
 * m_pLink. The direct-mode flag is dropped when the driver's detach count no longer matches the
 * one noted at opening.
 */
#include "meshwarden/device/link_channel.h"

#include <chrono>

#include "meshwarden/messages.h"
#include "platform/library_search.h"

namespace meshwarden {

namespace {

// How often a waiting operation asks its stop: a closing dialog must not wait on a long one.
constexpr auto kAcquirePoll = std::chrono::milliseconds(20);

shell::DeviceWaitTexts WaitTexts() {
    return {MessageOf(WifiMessage::LibraryNotFound), MessageOf(WifiMessage::DeviceNotConnected),
            MessageOf(WifiMessage::DeviceConnected), MessageOf(WifiMessage::DeviceInUse)};
}

}  // namespace

// The static handle is set by the first call alone; later calls get the same library whatever
// fileName they pass.
platform::LibraryHandle LoadLinkDriver(const std::string& fileName) {
    static const platform::LibraryHandle handle = platform::LoadFromProgramFolders(fileName);
    return handle;
}

void StopLinkDriver() {
    const auto stop =
        reinterpret_cast<PFN_IKOBRI_STOP>(platform::GetExport(LoadLinkDriver(), KOBRI_STOP_NAME));
    if (stop != nullptr) {
        stop();
    }
}

void LinkChannel::Bind(const std::string& fileName) {
    const platform::LibraryHandle library = LoadLinkDriver(fileName);
    const auto entry =
        reinterpret_cast<PFN_IKOBRI_ENTRY>(platform::GetExport(library, KOBRI_ENTRY_NAME));
    // Without the entry export m_pLink stays null, which WaitForDevice reports as a library not
    // found and CheckDevice as no device.
    m_pLink = entry != nullptr ? entry() : nullptr;
    m_pfnDeviceBusy = reinterpret_cast<PFN_IKOBRI_DEVICE_BUSY>(
        platform::GetExport(library, KOBRI_DEVICE_BUSY_NAME));
    m_pfnIdentity =
        reinterpret_cast<PFN_IKOBRI_IDENTITY>(platform::GetExport(library, KOBRI_IDENTITY_NAME));
    m_pfnDetachCount = reinterpret_cast<PFN_IKOBRI_DETACH_COUNT>(
        platform::GetExport(library, KOBRI_DETACH_COUNT_NAME));
}

bool LinkChannel::WaitForDevice(shell::DialogUi& ui, const StopFn& stop) {
    shell::DeviceProbe probe;
    probe.libraryFound = m_pLink != nullptr;
    if (m_pLink != nullptr) {
        probe.connected = [this] { return m_pLink->IsConnected(); };
    }
    if (m_pfnDeviceBusy != nullptr) {
        probe.busy = m_pfnDeviceBusy;
    }
    return shell::WaitForDevice(ui, kIdStatus, probe, m_bConnected, WaitTexts(), stop);
}

std::u16string LinkChannel::BusyNote() const {
    if (m_pfnDeviceBusy == nullptr) {
        return {};
    }
    return shell::BusyNote(m_pfnDeviceBusy, WaitTexts().inUse);
}

void LinkChannel::DeviceSearch(shell::DialogUi& ui, const StopFn& stop) {
    {
        // The inner scope ends the hold on Scan and Save before the progress window is closed.
        shell::ButtonHold hold(ui, {kIdScan, kIdSave});
        WaitForDevice(ui, stop);
    }
    ui.CloseProgress();
}

// ---------------------------------------------------------------- ownership

LinkChannel::Hold& LinkChannel::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The hold already owned is given up first, or its level would stay counted in m_depth for
        // good.
        Release();
        m_link = other.m_link;
        other.m_link = nullptr;
    }
    return *this;
}

// Clearing m_link first makes a second call do nothing. Nested holds must end newest first, since
// pop_back drops the latest stop. From depth 2 the first release only lowers the count; the second
// clears the holder and wakes the waiters.
void LinkChannel::Hold::Release() {
    if (m_link == nullptr) {
        return;
    }
    LinkChannel& link = *m_link;
    m_link = nullptr;
    {
        std::lock_guard lock(link.m_mu);
        link.m_stops.pop_back();
        if (--link.m_depth > 0) {
            return;
        }
        link.m_holder = std::thread::id();
    }
    link.m_freed.notify_all();
}

// The caller holds m_mu.
bool LinkChannel::HeldByOther() const {
    return m_depth > 0 && m_holder != std::this_thread::get_id();
}

// The caller holds m_mu. An empty stop is pushed too, so that m_stops stays as long as m_depth and
// Release can pop blindly.
void LinkChannel::Grant(StopFn stop) {
    m_holder = std::this_thread::get_id();
    ++m_depth;
    m_stops.push_back(std::move(stop));
}

LinkChannel::Hold LinkChannel::Acquire(StopFn stop) {
    std::unique_lock lock(m_mu);
    while (HeldByOther()) {
        if (stop) {
            // Asked without the lock: a stop may itself look at other locks.
            lock.unlock();
            const bool stopped = stop();
            lock.lock();
            if (stopped) {
                return Hold();
            }
        }
        // The wait is bounded so that stop is asked again without a wake-up. A release that fell
        // in the unlocked stretch above costs at most one poll, 20 ms.
        m_freed.wait_for(lock, kAcquirePoll);
    }
    Grant(std::move(stop));
    return Hold(this);
}

LinkChannel::Hold LinkChannel::TryAcquire(StopFn stop) {
    std::lock_guard lock(m_mu);
    if (HeldByOther()) {
        return Hold();
    }
    Grant(std::move(stop));
    return Hold(this);
}

// A stop at any nesting level counts, so an outer operation's stop also ends the inner one.
// Threads that do not hold the link get false.
bool LinkChannel::StopRequested() const {
    std::vector<StopFn> stops;
    {
        std::lock_guard lock(m_mu);
        if (m_depth == 0 || m_holder != std::this_thread::get_id()) {
            return false;
        }
        // Copied so that the stops run without m_mu.
        stops = m_stops;
    }
    for (const StopFn& stop : stops) {
        if (stop && stop()) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- state

void LinkChannel::ForgetDirectMode() {
    m_module.m_bDirectMode = false;
}

bool LinkChannel::CheckDevice() {
    if (m_pLink == nullptr) {
        return false;
    }
    if (!m_pLink->IsConnected()) {
        ForgetDirectMode();
        return false;
    }
    // A device unplugged and plugged in again looks connected here; the detach count tells. Noted
    // as 3 at opening and now 4, direct mode is forgotten.
    DirectModeStillOpen();
    return true;
}

bool LinkChannel::DirectModeStillOpen() {
    if (m_pfnDetachCount != nullptr && m_pfnDetachCount() != m_detachesAtOpen) {
        ForgetDirectMode();
    }
    return m_module.m_bDirectMode;
}

void LinkChannel::NoteOpening() {
    if (m_pfnDetachCount != nullptr) {
        m_detachesAtOpen = m_pfnDetachCount();
    }
}

}  // namespace meshwarden
