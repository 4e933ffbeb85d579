#pragma once
// The module's firmware update over FTP: reading the module's FTP settings for the panel, and
// the update itself: join the user's network, set the FTP parameters that differ, let the module
// fetch and write the image, restart it, join again.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "meshwarden/module/module_channel.h"
#include "meshwarden/update/ftp_parameters.h"
#include "meshwarden/update/ftp_settings.h"
#include "meshwarden/update/reply_test.h"
#include "meshwarden/wifi/wifi_operations.h"
#include "shell/ui/dialog_ui.h"

namespace meshwarden {

// The update's own failure texts, English only.
inline constexpr std::u16string_view kJoinFailed = u"Initial WiFi join failed !";
inline constexpr std::u16string_view kFtpParametersFailed = u"FTP parameters set and save failed !";
inline constexpr std::u16string_view kFtpUpdateFailed = u"FTP update failed !";
inline constexpr std::u16string_view kRebootFailed = u"FTP update OK, but WiFi reboot failed !";
inline constexpr std::u16string_view kFinalJoinFailed =
    u"FTP update OK, but final WiFi join failed !";

// Budgets of empty ~100 ms reads.
inline constexpr int kFtpCommandTries = 40;
inline constexpr int kFtpUpdateTries = 60;
inline constexpr int kRebootTries = 80;
// Phase 3 waits this much longer than the FTP time-out for the module's "UPDATE OK".
inline constexpr uint32_t kUpdateGraceMs = 8000;

// What the dialog's fields hold when the update starts.
struct UpdateFields {
    std::u16string ssid;    // main dialog 1002
    std::u16string phrase;  // main dialog 1003
    std::u16string host;    // panel 1054, address and optional ":" port
    std::u16string user;
    std::u16string pass;
    std::u16string file;
    std::u16string dir;
    int timeout = kFtpTimeoutDefault;  // trackbar 1059
};

// The panel as the settings reader and its start-up worker see it.
class FtpPanelUi : public shell::DialogUi, public FtpFields {};

// "get ftp": fills `settings` (and the panel's fields when given) from the module's reply. False
// for a short write, a failed read or an error reply.
bool GetFtpSettings(ModuleChannel& channel, FtpFields* panel, FtpSettings& settings,
                    std::string& reply);

// The panel's start-up: holds the panel's two buttons and the main dialog's 1001 and 1010, opens
// direct mode, shows the firmware version and reads the module's settings; failures are silent.
// `startProgress` puts the main dialog's progress window up once the controls are held; the
// window is closed through `mainUi` at the end. When `stop` says so after direct mode was
// opened, the settings are not read.
void FtpPanelInit(ModuleChannel& channel, shell::DialogUi& mainUi, FtpPanelUi& panel,
                  FtpSettings& moduleFtp, const std::function<void()>& startProgress = {},
                  const std::function<bool()>& stop = {});

class FirmwareUpdate {
  public:
    // `moduleFtp`: the module's settings as read when the panel opened.
    FirmwareUpdate(ModuleChannel& channel, const FtpSettings& moduleFtp);

    // Called as each of the five phases starts (1..5).
    std::function<void(int phase)> onPhase;

    // True when the update went through. On failure `message` is the reason (empty only when
    // none applies) and `detail` the module's last reply, when there was one.
    bool UpdateFirmware(const UpdateFields& fields, std::u16string_view& message,
                        std::u16string& detail);

  private:
    // The commands that carry the network's SSID and passphrase, built before anything is sent;
    // `pass` is empty for a network without a passphrase.
    struct NetworkCommands {
        std::string ssid;
        std::string pass;
        std::string join;
    };
    // Sends one command and applies its test; the reply stays in m_reply for the detail.
    bool Command(const std::string& command, int tries, std::string_view token, ReplyTest test);
    bool Join(const NetworkCommands& network);
    bool SetFtpParameters(const std::vector<TestedCommand>& commands);
    bool RunUpdate(int timeout);
    bool Restart(std::u16string_view& message);
    bool FinalJoin(const NetworkCommands& network);
    // The five phases in turn; the failure text of the first that fails, empty when all pass.
    std::u16string_view RunPhases(const NetworkCommands& network, const FtpTarget& target,
                                  const std::vector<TestedCommand>& ftpCommands,
                                  std::u16string_view& message);
    void Phase(int phase);

    ModuleChannel& m_channel;
    const FtpSettings& m_moduleFtp;
    std::string m_reply;
};

}  // namespace meshwarden
