#pragma once
// The certificate loader's binding to obx_interface and its wait for a device.

#include <atomic>
#include <functional>
#include <string>

#include "obx_interface/obx_interface.h"
#include "platform/library.h"
#include "shell/ui/dialog_ui.h"

// Loaded at most once per process and never freed, so it outlives every dialog pass.
extern platform::LibraryHandle g_hObxLibrary;

namespace quillmount {

inline constexpr const char* kObxLibraryName = OBX_INTERFACE_LIBRARY_FILE;
inline constexpr int kIdSave = 1;
inline constexpr int kIdExit = 2;
inline constexpr int kIdAddClient = 1000;
inline constexpr int kIdAddRoot = 1003;
inline constexpr int kIdStatus = 1012;

inline constexpr int kWaitAttempts = 200;
inline constexpr uint32_t kWaitPollMs = 40;

class DeviceLink {
  public:
    // Binds both exports, loading the library first if no dialog of this process has.
    platform::LibraryHandle LoadObxLibrary(const std::string& fileName = kObxLibraryName);

    // Polls for a device unless one was already found, puts the status text into field 1012 and
    // returns m_bConnected. `stop` is asked before each poll: the dialog is closing and the wait
    // gives up early, still showing a status.
    bool WaitForDevice(shell::DialogUi& ui, const std::function<bool()>& stop = {});

    // The start-up search: holds Save and both Add buttons while it waits, closes the progress
    // window, runs `whenFound` if a device answered, then gives the buttons back.
    void DeviceSearch(shell::DialogUi& ui, const std::function<bool()>& stop = {},
                      const std::function<void()>& whenFound = {});

    PFN_OBX_TEST_CONNECTION m_pfnTestConnection = nullptr;
    PFN_OBX_REQUEST m_pfnRequest = nullptr;
    // Optional: null with a library that cannot tell.
    PFN_OBX_DEVICE_BUSY m_pfnDeviceBusy = nullptr;
    // Null with a library that predates the export: the record then names no device.
    PFN_OBX_DEVICE_IDENTITY m_pfnDeviceIdentity = nullptr;
    // Written by the search worker, read by later handlers on the GUI thread.
    std::atomic<bool> m_bConnected{false};
};

}  // namespace quillmount
