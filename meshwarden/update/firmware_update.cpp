#include "meshwarden/update/firmware_update.h"

#include <algorithm>
#include <optional>

#include "meshwarden/module/module_command.h"
#include "meshwarden/update/firmware_label.h"
#include "meshwarden/update/ftp_reply.h"
#include "meshwarden/update/ftp_server.h"
#include "platform/time.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace meshwarden {
namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

constexpr std::string_view kUpdateOk = "UPDATE OK";
constexpr std::string_view kFtpOk = "FTP OK";
constexpr std::string_view kUpdateFail = "UPDATE FAIL";
constexpr std::string_view kReady = "*READY*";
constexpr std::string_view kDhcp = "DHCP";

}  // namespace

bool GetFtpSettings(ModuleChannel& channel, FtpFields* panel, FtpSettings& settings,
                    std::string& reply) {
    if (!channel.SendModuleCommand("get ftp\r", &reply, kFtpCommandTries,
                                   channel.Link().m_module.ModuleVersion()) ||
        IsModuleError(reply)) {
        return false;
    }
    ApplyFtpSettingsReply(reply, settings, panel);
    return true;
}

void FtpPanelInit(ModuleChannel& channel, shell::DialogUi& mainUi, FtpPanelUi& panel,
                  FtpSettings& moduleFtp, const std::function<void()>& startProgress,
                  const std::function<bool()>& stop) {
    {
        shell::ButtonHold panelHold(panel, {kIdFtpDefault, kIdFtpCustom});
        shell::ButtonHold mainHold(mainUi, {kIdScan, kIdProfileList});
        if (startProgress) {
            startProgress();
        }
        // The reader is one operation like the others: Test WiFi, Scan or Exit wait for it (or
        // stop it), and it waits for them.
        const LinkChannel::Hold hold = channel.Link().Acquire(stop);
        std::optional<WifiMessage> message;
        // The panel keeps direct mode open for its update; Exit closes it.
        DirectModeGuard directMode;
        if (hold) {
            directMode = channel.OpenDirectMode(message);
            directMode.Keep();
        }
        if (directMode && !(stop && stop())) {
            const std::u16string label = FirmwareLabelText(channel.Link().m_module.ModuleVersion());
            if (!label.empty()) {
                panel.SetText(kIdFtpFirmware, label);
            }
            std::string reply;
            GetFtpSettings(channel, &panel, moduleFtp, reply);
        }
    }
    mainUi.CloseProgress();
}

FirmwareUpdate::FirmwareUpdate(ModuleChannel& channel, const FtpSettings& moduleFtp)
    : m_channel(channel), m_moduleFtp(moduleFtp) {}

void FirmwareUpdate::Phase(int phase) {
    if (onPhase) {
        onPhase(phase);
    }
}

bool FirmwareUpdate::Command(const std::string& command, int tries, std::string_view token,
                             ReplyTest test) {
    m_reply.clear();
    return m_channel.SendModuleCommand(command, &m_reply, tries, token) &&
           PassesTest(m_reply, test);
}

bool FirmwareUpdate::Join(const NetworkCommands& network) {
    const std::string tag = m_channel.Link().m_module.ModuleVersion();
    // Its outcome does not matter: DHCP may already be on.
    Command("set ip dhcp 1\r", kFtpCommandTries, tag, ReplyTest::None);
    if (!Command(network.ssid, kFtpCommandTries, tag, ReplyTest::Aok)) {
        return false;
    }
    if (!network.pass.empty() && !Command(network.pass, kFtpCommandTries, tag, ReplyTest::Aok)) {
        return false;
    }
    // The join's outcome and DHCP lines follow the prompt over the next seconds.
    m_reply.clear();
    return JoinNetwork(m_channel, network.join, kJoinTries, m_reply);
}

bool FirmwareUpdate::SetFtpParameters(const std::vector<TestedCommand>& commands) {
    const std::string tag = m_channel.Link().m_module.ModuleVersion();
    for (const TestedCommand& command : commands) {
        if (!Command(command.command, kFtpCommandTries, tag, command.test)) {
            return false;
        }
    }
    return true;
}

bool FirmwareUpdate::RunUpdate(int timeout) {
    const uint32_t t0 = platform::TickCount();
    const uint32_t limitMs = uint32_t(timeout) * 1000u + kUpdateGraceMs;
    if (!Command("ftp update\r", kFtpUpdateTries, kUpdateOk, ReplyTest::None) ||
        !(Contains(m_reply, kFtpOk) || Contains(m_reply, kUpdateOk))) {
        return false;
    }
    // A module that wrote the image but never says "UPDATE OK" passes once the limit is reached,
    // provided it said "FTP OK". "UPDATE FAIL=n" (for instance 3, not a firmware image) comes
    // after "FTP OK" and holds neither "ERR" nor "FAILED", so it is looked for as well.
    while (!Contains(m_reply, kUpdateOk) && uint32_t(platform::TickCount() - t0) < limitMs) {
        if (m_reply.empty() || Contains(m_reply, "ERR") || Contains(m_reply, "FAILED") ||
            Contains(m_reply, kUpdateFail)) {
            return false;
        }
        std::string more;
        if (!m_channel.ReadModuleReply(more, kFtpCommandTries, kUpdateOk)) {
            return false;
        }
        m_reply += more;
    }
    return Contains(m_reply, kFtpOk) && !Contains(m_reply, kUpdateFail);
}

bool FirmwareUpdate::Restart(std::u16string_view& message) {
    if (!Command("reboot\r", kRebootTries, kReady, ReplyTest::None) || !Contains(m_reply, kReady)) {
        return false;
    }
    if (!Contains(m_reply, kDhcp)) {
        std::string more;
        m_channel.ReadModuleReply(more, kRebootTries, {});
    }
    // The restarted module is in data mode: direct mode is left and opened afresh. The
    // caller's guard closes the new one.
    m_channel.Link().DirectMode().Close();
    std::optional<WifiMessage> openMessage;
    DirectModeGuard reopened = m_channel.OpenDirectMode(openMessage);
    reopened.Keep();
    if (!reopened) {
        if (openMessage) {
            message = shell::PickText(MessageOf(*openMessage));
        }
        return false;
    }
    return true;
}

bool FirmwareUpdate::FinalJoin(const NetworkCommands& network) {
    const std::string tag = m_channel.Link().m_module.ModuleVersion();
    const bool ok =
        Command("set ip dhcp 1\r", kFtpCommandTries, tag, ReplyTest::Aok) &&
        Command("set wlan join 1\r", kFtpCommandTries, tag, ReplyTest::None) &&
        Command(network.ssid, kFtpCommandTries, tag, ReplyTest::Aok) &&
        (network.pass.empty() || Command(network.pass, kFtpCommandTries, tag, ReplyTest::Aok)) &&
        Command("save\r", kFtpCommandTries, tag, ReplyTest::NoError);
    if (!ok) {
        return false;
    }
    // The final join's outcome does not decide the result: the module is updated and configured.
    if (Command(network.join, kJoinTries, tag, ReplyTest::None) && !IsModuleError(m_reply) &&
        !Contains(m_reply, kDhcp)) {
        std::string more;
        m_channel.ReadModuleReply(more, kJoinTries, {});
    }
    return true;
}

std::u16string_view FirmwareUpdate::RunPhases(const NetworkCommands& network,
                                              const FtpTarget& target,
                                              const std::vector<TestedCommand>& ftpCommands,
                                              std::u16string_view& message) {
    Phase(1);
    if (!Join(network)) {
        return kJoinFailed;
    }
    Phase(2);
    if (!SetFtpParameters(ftpCommands)) {
        return kFtpParametersFailed;
    }
    Phase(3);
    if (!RunUpdate(target.timeout)) {
        return kFtpUpdateFailed;
    }
    Phase(4);
    if (!Restart(message)) {
        return kRebootFailed;
    }
    Phase(5);
    if (!FinalJoin(network)) {
        return kFinalJoinFailed;
    }
    return {};
}

bool FirmwareUpdate::UpdateFirmware(const UpdateFields& fields, std::u16string_view& message,
                                    std::u16string& detail) {
    message = {};
    detail.clear();
    m_reply.clear();

    std::optional<WifiMessage> openMessage;
    // The caller holds direct mode (the panel or the command line) and closes it.
    DirectModeGuard directMode = m_channel.OpenDirectMode(openMessage);
    directMode.Keep();
    if (!directMode) {
        if (openMessage) {
            message = shell::PickText(MessageOf(*openMessage));
        }
        return false;
    }
    if (fields.ssid.empty()) {
        message = shell::PickText(MessageOf(WifiMessage::SsidEmpty));
        return false;
    }
    const std::string ssid = BlanksToDollars(shell::WideToMbyte(fields.ssid));
    const std::string phrase = BlanksToDollars(shell::WideToMbyte(fields.phrase));
    const std::optional<std::string> ssidCommand = ValueCommand("set wlan ssid", ssid);
    const std::optional<std::string> passCommand = ValueCommand("set wlan pass", phrase);
    const std::optional<std::string> joinCommand = ValueCommand("join", ssid);
    if (!ssidCommand || !passCommand || !joinCommand) {
        message = shell::PickText(MessageOf(WifiMessage::InvalidCharacter));
        return false;
    }
    const NetworkCommands network{*ssidCommand, phrase.empty() ? std::string() : *passCommand,
                                  *joinCommand};
    FtpTarget target;
    if (!ParseFtpServer(shell::WideToMbyte(fields.host), target.address, target.port)) {
        message = shell::PickText(MessageOf(WifiMessage::WrongFtpAddress));
        return false;
    }
    target.user = fields.user;
    target.pass = fields.pass;
    target.dir = fields.dir;
    target.file = fields.file;
    target.timeout = std::clamp(fields.timeout, kFtpTimeoutMin, kFtpTimeoutMax);
    // Built before anything is sent: a field that cannot go to the module stops the update here.
    const std::optional<std::vector<TestedCommand>> ftpCommands =
        FtpParameterCommands(target, m_moduleFtp);
    if (!ftpCommands) {
        message = kFtpParametersFailed;
        return false;
    }

    const std::u16string_view failure = RunPhases(network, target, *ftpCommands, message);
    if (failure.empty()) {
        return true;
    }
    if (message.empty()) {
        message = failure;
    }
    if (!m_reply.empty()) {
        detail = ReplyDetail(m_reply, {shell::WideToMbyte(fields.phrase),
                                       shell::WideToMbyte(shell::Trim(fields.pass))});
    }
    return false;
}

}  // namespace meshwarden
