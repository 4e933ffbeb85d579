/*
 * Binds to the link driver, polls it until a device shows up and reports the outcome in the status
 * line. Bind has to run first, because the other methods treat a null m_pLink as a missing
 * library.
 */
#include "meshwarden/link_channel.h"

#include "meshwarden/messages.h"
#include "platform/time.h"
#include "shell/library_search.h"

namespace meshwarden {

platform::LibraryHandle LoadLinkDriver(const std::string& fileName) {
    // Only the first call loads; later calls get the same handle whatever name they pass.
    static const platform::LibraryHandle handle = shell::LoadFromProgramFolders(fileName);
    return handle;
}

void LinkChannel::Bind(const std::string& fileName) {
    const platform::LibraryHandle library = LoadLinkDriver(fileName);
    const auto entry =
        reinterpret_cast<PFN_IKOBRI_ENTRY>(platform::GetExport(library, KOBRI_ENTRY_NAME));
    m_pLink = entry != nullptr ? entry() : nullptr;
}

bool LinkChannel::WaitForDevice(shell::DialogUi& ui, const std::function<bool()>& stop) {
    // At most 200 sleeps of 40 ms, about 8 seconds. A null link or a known device skips the loop.
    for (int attempt = 0; attempt < kWaitAttempts && m_pLink != nullptr && !m_bConnected;
         ++attempt) {
        if (stop && stop()) {
            break;
        }
        platform::Sleep(kWaitPollMs);
        m_bConnected = m_pLink->IsConnected();
    }
    WifiMessage status = WifiMessage::DeviceNotConnected;
    if (m_pLink == nullptr) {
        status = WifiMessage::LibraryNotFound;
    } else if (m_bConnected) {
        status = WifiMessage::DeviceConnected;
    }
    ui.SetText(kIdStatus, shell::PickText(MessageOf(status)));
    return m_bConnected;
}

bool LinkChannel::LeaveDirectMode() {
    static constexpr uint8_t kQuit[] = {'Q', 'U', 'I', 'T', 'T', 'T'};
    return m_pLink != nullptr && m_pLink->WriteRaw(kQuit, sizeof(kQuit)) == int32_t(sizeof(kQuit));
}

void LinkChannel::DeviceSearch(shell::DialogUi& ui, const std::function<bool()>& stop) {
    {
        // The inner scope ends the hold before the progress window closes.
        shell::ButtonHold hold(ui, {kIdScan, kIdSave});
        WaitForDevice(ui, stop);
    }
    ui.CloseProgress();
}

}  // namespace meshwarden
