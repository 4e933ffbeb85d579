#pragma once
// The WiFi configurator's binding to the link driver and its wait for a device.

#include <atomic>
#include <functional>
#include <string>

#include "kobri/ikobri.h"
#include "platform/library.h"
#include "shell/dialog_ui.h"

namespace meshwarden {

inline constexpr const char* kLinkDriverName = "libkobri.so";
inline constexpr int kIdSave = 1;
inline constexpr int kIdExit = 2;
inline constexpr int kIdScan = 1001;
inline constexpr int kIdStatus = 1022;

inline constexpr int kWaitAttempts = 200;
inline constexpr uint32_t kWaitPollMs = 40;

// The driver library, loaded once per process and never unloaded (its interface object is a
// static of the library). Null when it cannot be found.
platform::LibraryHandle LoadLinkDriver(const std::string& fileName = kLinkDriverName);

class LinkChannel {
  public:
    // m_pLink from the driver's entry point; stays null when the library or its export is missing.
    void Bind(const std::string& fileName = kLinkDriverName);

    // Polls IsConnected unless the device was already seen, shows the status in line 1022 and
    // returns m_bConnected. `stop` is asked before each poll so a closing dialog need not wait.
    bool WaitForDevice(shell::DialogUi& ui, const std::function<bool()>& stop = {});

    // The start-up search: holds Scan and Save while it waits, gives them back, closes the
    // progress window.
    void DeviceSearch(shell::DialogUi& ui, const std::function<bool()>& stop = {});

    // Writes "QUITTT", which ends the device's pass-through; true when all 6 bytes went out.
    bool LeaveDirectMode();

    iKOBRI* m_pLink = nullptr;
    // Written by the search worker, read by later handlers on the GUI thread.
    std::atomic<bool> m_bConnected{false};
    bool m_bDirectMode = false;
};

}  // namespace meshwarden
