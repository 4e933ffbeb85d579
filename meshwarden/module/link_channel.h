#pragma once
// The WiFi configurator's channel to the device's WiFi module: the binding to the link driver,
// the wait for a device, and what the configurator knows of the pass-through and the module.
//
// One channel per process, like the driver's object it is bound to; the program creates it
// before the first dialog and hands it to every rebuilt one, so the module's version tag and the
// pass-through state survive a rebuild. The module speaks one conversation at a time: a whole
// operation (Scan, Save, Test, the update, the update panel's settings reader, the console, Exit)
// holds the channel with a Hold, and a second operation waits for it, or is refused where it
// must not wait. The driver serialises framed requests but not raw writes and reads, so
// without this two threads' commands and replies interleave on the module.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kobri/ikobri.h"
#include "meshwarden/module/direct_mode.h"
#include "platform/library.h"
#include "shell/ui/dialog_ui.h"

namespace meshwarden {

inline constexpr const char* kLinkDriverName = KOBRI_LIBRARY_FILE;
inline constexpr int kIdSave = 1;
inline constexpr int kIdExit = 2;
inline constexpr int kIdScan = 1001;
inline constexpr int kIdStatus = 1022;

inline constexpr int kWaitAttempts = 200;
inline constexpr uint32_t kWaitPollMs = 40;

// The driver library, loaded once per process and never unloaded (its interface object is a
// static of the library). Null when it cannot be found.
platform::LibraryHandle LoadLinkDriver(const std::string& fileName = kLinkDriverName);

// Ends the driver's framed exchange in progress and refuses later ones (a program being stopped
// by a signal); raw writes, "QUITTT" among them, still go out. Safe from any thread.
void StopLinkDriver();

class LinkChannel {
  public:
    using StopFn = std::function<bool()>;

    LinkChannel() = default;
    LinkChannel(const LinkChannel&) = delete;
    LinkChannel& operator=(const LinkChannel&) = delete;

    // m_pLink from the driver's entry point; stays null when the library or its export is missing.
    void Bind(const std::string& fileName = kLinkDriverName);

    // Polls IsConnected unless the device was already seen, shows the status in line 1022 and
    // returns m_bConnected. `stop` is asked before each poll so a closing dialog need not wait.
    bool WaitForDevice(shell::DialogUi& ui, const StopFn& stop = {});
    // "\n" and "The device is in use by another program." (in the dialog's language) while the
    // driver says another program holds the device; empty otherwise. Follows the not-connected
    // texts, so that they say why.
    std::u16string BusyNote() const;

    // The start-up search: holds Scan and Save while it waits, gives them back, closes the
    // progress window.
    void DeviceSearch(shell::DialogUi& ui, const StopFn& stop = {});

    // The guard over the pass-through as it stands: its end closes it when it is open.
    DirectModeGuard DirectMode() { return DirectModeGuard(m_pLink, m_module); }

    // The holder's claim on the channel; released when it goes. Empty when it was not granted.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept : m_link(other.m_link) { other.m_link = nullptr; }
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { Release(); }
        explicit operator bool() const { return m_link != nullptr; }
        void Release();

      private:
        friend class LinkChannel;
        explicit Hold(LinkChannel* link) : m_link(link) {}
        LinkChannel* m_link = nullptr;
    };
    // Waits until no other thread holds the channel. `stop` (asked while waiting and, once held,
    // by every read of the module) ends the wait with an empty Hold. A thread that already holds
    // it gets it again, with `stop` added to the holder's.
    Hold Acquire(StopFn stop = {});
    // The same without waiting: empty while another thread holds the channel.
    Hold TryAcquire(StopFn stop = {});
    // Whether the holder was asked to stop: its reads and writes then end at once.
    bool StopRequested() const;

    // The device went away (the driver says it is not connected, or a framed request got no
    // answer): whatever the pass-through was, it is not open now, and the next operation opens
    // it afresh.
    void ForgetDirectMode();
    // Forgets the pass-through when the driver reports no device, or a device gone since it was
    // opened (one that came back at once has it closed); true when the driver reports a device.
    // Safe from any thread while nothing holds the channel (it does not wait for a holder).
    bool CheckDevice();
    // Whether the pass-through is still open as far as we know, after forgetting it when a
    // device went since it was opened.
    bool DirectModeStillOpen();
    // Called as opening the pass-through begins: a device that goes after this takes it along.
    void NoteOpening();

    iKOBRI* m_pLink = nullptr;
    // Whether the device is held by another program; null with a driver that cannot tell.
    PFN_IKOBRI_DEVICE_BUSY m_pfnDeviceBusy = nullptr;
    // The attached device's identity for the service record; null with an older driver.
    PFN_IKOBRI_IDENTITY m_pfnIdentity = nullptr;
    // How many devices the driver saw go; null with an older driver, where only the idle
    // dialog's CheckDevice notices a device that went.
    PFN_IKOBRI_DETACH_COUNT m_pfnDetachCount = nullptr;
    // Written by the search worker, read by later handlers on the GUI thread.
    std::atomic<bool> m_bConnected{false};
    // The pass-through's state and what the last version reply said of the module.
    ModuleState m_module;

  private:
    bool HeldByOther() const;
    void Grant(StopFn stop);

    // The driver's detach count when the pass-through was last being opened.
    std::atomic<uint32_t> m_detachesAtOpen{0};
    mutable std::mutex m_mu;
    std::condition_variable m_freed;
    std::thread::id m_holder;
    int m_depth = 0;
    std::vector<StopFn> m_stops;
};

}  // namespace meshwarden
