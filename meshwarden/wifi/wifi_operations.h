#pragma once
// meshwarden/wifi/: what the configurator does with a network: the scan listing, the auth mode
// and the WEP key (network_text), and the Scan, Save and Test WiFi operations (this file) on
// the WifiUi that the dialog and the command line implement.
//
// The configurator's button operations, Scan (as scan, console and update), Save and Test WiFi,
// step for step on a WifiUi: the dialog runs them on its worker with the progress window, the
// command line on the terminal. Control ids are those of the dialog's templates.

#include <functional>
#include <string>
#include <vector>

#include "meshwarden/device/link_channel.h"
#include "meshwarden/module/module_channel.h"
#include "meshwarden/device/same_device.h"
#include "meshwarden/wifi/wifi_ui.h"

namespace meshwarden {

inline constexpr int MODE_SCAN = 26;
inline constexpr int MODE_UPDATE = 27;
inline constexpr int MODE_COMMAND = 28;

inline constexpr int kIdSsid = 1002;
inline constexpr int kIdPhrase = 1003;
inline constexpr int kIdNetworks = 1024;
inline constexpr int kIdTestWifi = 1029;
inline constexpr int kIdAuthMode = 1030;
inline constexpr int kIdWepKey = 1031;
inline constexpr int kIdCommand = 1039;

inline constexpr int kScanTries = 60;
inline constexpr int kSetTries = 40;
inline constexpr int kJoinTries = 60;
inline constexpr int kPingTries = 80;

// The network Save and Test WiFi work on, as the dialog's fields or the command line's options
// hold it, in UTF-8 (the module's bytes); the SSID's blanks around it go in the operation.
struct WifiNetwork {
    std::string ssid;
    std::string phrase;
    // The key the auth mode line's WEP derived from the passphrase; sent instead of it.
    std::string wepKey;
    bool wep = false;
};

// The network as the dialog's fields show it: the SSID's bytes as the list gave them (a name
// that is not text is then refused, not altered), the passphrase and WEP key in UTF-8, WEP when
// the auth mode line says so.
WifiNetwork NetworkFromFields(std::u16string_view ssid, std::u16string_view phrase,
                              std::u16string_view wepKey, std::u16string_view authModeText);

class WifiOperations {
  public:
    WifiOperations(LinkChannel& link, WifiUi& ui) : m_link(link), m_channel(link), m_ui(ui) {}

    // Button 1001, as the mode selector (26, 27, 28) says. Each returns true when the dialog must
    // be rebuilt: only an update attempt asks for that.
    // Scan: the networks in range into the list.
    bool OnScan();
    // The console: `consoleText` sent to the module, its reply lines into the list.
    bool OnConsoleCommand(std::u16string_view consoleText);
    // The firmware update through m_update, direct mode closed before the dialog goes.
    bool OnUpdate();
    // Button 1 (Save): true when the configuration was stored.
    bool OnSave(const WifiNetwork& network);
    // Button 1029 (Test WiFi): true when the test passed; false also when nothing was tested
    // (an empty SSID).
    bool OnTestWiFi(const WifiNetwork& network);

    ModuleChannel& Channel() { return m_channel; }
    // The device the last Save, Test or update began in, and the one that answered instead
    // before its last step (empty when none did).
    const SameDevice& Device() const { return m_device; }

    // Asked while an operation waits for the channel and before each of its module reads: true
    // ends the operation at its next read (the dialog going away, Ctrl+C in the command line).
    LinkChannel::StopFn m_stop;

    // The update panel's firmware update, run by OnUpdate; empty when there is no
    // panel. Gives the failure's message and detail.
    std::function<bool(std::u16string_view& message, std::u16string& detail)> m_update;

  private:
    // Writes the command, reads with the version tag as end token (into m_reply); accepted
    // with "AOK".
    bool Accepted(const std::string& command, int tries);
    // Complete write, good read, a reply without "ERR"/"FAILED".
    bool Succeeded(const std::string& command, int tries);
    bool ScanExchange(std::string* reply);
    // The error box with the message, and the detail under it when there is one.
    void Fail(std::u16string_view message, std::u16string_view detail = {});
    // The module's last reply with `secrets` masked, or that the device went away.
    std::u16string FailureDetail(const std::vector<std::string>& secrets);
    // Scan starts from a closed direct mode; false (after the error box) when "QUITTT" did not
    // go out.
    bool CloseFirst();
    // The start the three jobs of button 1001 share: the progress window, the channel (into
    // `channel`), the device, a closed direct mode opened afresh. An empty guard when the job
    // cannot go on; its failure is said.
    DirectModeGuard BeginModuleJob(WifiMessage caption, LinkChannel::Hold& channel);
    // The channel for one operation; waits while another operation holds it.
    LinkChannel::Hold Take() { return m_link.Acquire(m_stop); }
    // Fails with the change when another device answers than the one the operation began in.
    bool StillSameDevice();

    LinkChannel& m_link;
    ModuleChannel m_channel;
    WifiUi& m_ui;
    SameDevice m_device{m_link};
    // The module's last reply in Save and Test, for the failure's detail.
    std::string m_reply;
};

}  // namespace meshwarden
