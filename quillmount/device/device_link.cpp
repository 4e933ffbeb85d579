/*
 * Connects the loader to the device driver library and runs the search for a device.
 * LoadObxLibrary fills the function pointers, which WaitForDevice turns into a probe for the
 * shared waiting code; DeviceSearch wraps that wait with held buttons and a follow-up step. The
 * library handle is global to the process, while the pointers belong to each DeviceLink, so a link
 * must load before it can search.
 */
#include "quillmount/device/device_link.h"

#include "platform/library_search.h"
#include "quillmount/messages.h"

platform::LibraryHandle g_hObxLibrary = nullptr;

namespace quillmount {

platform::LibraryHandle DeviceLink::LoadObxLibrary(const std::string& fileName) {
    // The library is loaded once per process. A later call keeps the handle it finds, whatever
    // fileName says, and only fills this link's pointers; after a failed load the handle is still
    // null, so the next call tries again.
    if (g_hObxLibrary == nullptr) {
        g_hObxLibrary = platform::LoadFromProgramFolders(fileName);
    }
    if (g_hObxLibrary != nullptr) {
        m_pfnTestConnection = reinterpret_cast<PFN_OBX_TEST_CONNECTION>(
            platform::GetExport(g_hObxLibrary, "obx_test_connection"));
        m_pfnRequest =
            reinterpret_cast<PFN_OBX_REQUEST>(platform::GetExport(g_hObxLibrary, "obx_request"));
        m_pfnDeviceBusy = reinterpret_cast<PFN_OBX_DEVICE_BUSY>(
            platform::GetExport(g_hObxLibrary, "obx_device_busy"));
        m_pfnDeviceIdentity = reinterpret_cast<PFN_OBX_DEVICE_IDENTITY>(
            platform::GetExport(g_hObxLibrary, "obx_device_identity"));
        m_pfnWaitConnection = reinterpret_cast<PFN_OBX_WAIT_CONNECTION>(
            platform::GetExport(g_hObxLibrary, "obx_wait_connection"));
        m_pfnWakeWaiters = reinterpret_cast<PFN_OBX_WAKE_WAITERS>(
            platform::GetExport(g_hObxLibrary, "obx_wake_waiters"));
    }
    return g_hObxLibrary;
}

bool DeviceLink::WaitForDevice(shell::DialogUi& ui, const std::function<bool()>& stop) {
    shell::DeviceProbe probe;
    probe.libraryFound = g_hObxLibrary != nullptr;
    // Both exports are required, though only the connection test is called here: a library without
    // obx_request could report a device but not talk to it. Otherwise the probe's function stays
    // empty.
    if (m_pfnRequest != nullptr && m_pfnTestConnection != nullptr) {
        probe.connected = [this] { return m_pfnTestConnection() > 0; };
    }
    if (m_pfnDeviceBusy != nullptr) {
        probe.busy = m_pfnDeviceBusy;
    }
    const shell::DeviceWaitTexts texts{
        MessageOf(LoaderMessage::LibraryNotFound), MessageOf(LoaderMessage::DeviceNotConnected),
        MessageOf(LoaderMessage::DeviceConnected), MessageOf(LoaderMessage::DeviceInUse)};
    return shell::WaitForDevice(ui, kIdStatus, probe, m_bConnected, texts, stop);
}

void DeviceLink::DeviceSearch(shell::DialogUi& ui, const std::function<bool()>& stop,
                              const std::function<void()>& whenFound) {
    // The hold lasts until this method returns, so it covers whenFound too, and the progress
    // window is closed before that step, whether or not a device was found.
    shell::ButtonHold hold(ui, {kIdSave, kIdAddClient, kIdAddRoot});
    const bool found = WaitForDevice(ui, stop);
    ui.CloseProgress();
    if (found && whenFound) {
        whenFound();
    }
}

}  // namespace quillmount
