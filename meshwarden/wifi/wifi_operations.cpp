#include "meshwarden/wifi/wifi_operations.h"

#include <optional>

#include "meshwarden/module/module_command.h"
#include "meshwarden/wifi/network_text.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"
#include "shell/text/trim.h"

namespace meshwarden {

namespace {

std::u16string Text(WifiMessage message) {
    return std::u16string(shell::PickText(MessageOf(message)));
}

// An absent message becomes an empty text, which ShowError presents as its unknown-error box.
std::u16string Text(const std::optional<WifiMessage>& message) {
    return message ? Text(*message) : std::u16string();
}

constexpr std::string_view kScanCommand = "scan\r";
// End token of the scan read, where Accepted and Succeeded pass the version token.
constexpr std::string_view kScanEnd = "END:";
constexpr std::string_view kDhcpCommand = "set ip dhcp 1\r";
constexpr std::string_view kJoinOnCommand = "set wlan join 1\r";
constexpr std::string_view kSaveCommand = "save\r";
constexpr std::string_view kPingCommand = "ping localhost 2\r";
constexpr std::string_view kLeaveCommand = "leave\r";

// The network's secret as the module takes it: a WEP network's key as typed ("set wlan key"),
// any other network's passphrase with its blanks as '$' ("set wlan pass"). No command when the
// value cannot go to the module.
struct SecretCommand {
    std::string value;
    std::optional<std::string> command;
};
SecretCommand SecretCommandFor(const WifiNetwork& network) {
    SecretCommand secret;
    secret.value = network.wep ? network.wepKey : BlanksToDollars(network.phrase);
    secret.command = ValueCommand(network.wep ? "set wlan key" : "set wlan pass", secret.value);
    return secret;
}

}  // namespace

WifiNetwork NetworkFromFields(std::u16string_view ssid, std::u16string_view phrase,
                              std::u16string_view wepKey, std::u16string_view authModeText) {
    return {shell::WideToBytes(ssid), shell::WideToMbyte(phrase), shell::WideToMbyte(wepKey),
            IsWepAuthMode(authModeText)};
}

void WifiOperations::Fail(std::u16string_view message, std::u16string_view detail) {
    m_ui.CloseProgress();
    // An operation that was told to stop failed because of that: nobody waits for its box.
    if (m_stop && m_stop()) {
        return;
    }
    if (detail.empty()) {
        m_ui.ShowError(message);
        return;
    }
    std::u16string text(message.empty() ? Text(WifiMessage::UnknownError) : message);
    text += u"\n\n";
    text += detail;
    m_ui.ShowError(text);
}

std::u16string WifiOperations::FailureDetail(const std::vector<std::string>& secrets) {
    if (!m_link.CheckDevice()) {
        return std::u16string(shell::PickText(kDeviceDisconnected));
    }
    return ReplyDetail(m_reply, secrets);
}

bool WifiOperations::StillSameDevice() {
    if (m_device.StillSame()) {
        return true;
    }
    // The change is the whole story; no module reply belongs under it.
    Fail(DeviceChangedText(m_device.Start(), m_device.ChangedTo()));
    return false;
}

bool WifiOperations::CloseFirst() {
    DirectModeGuard open = m_link.DirectMode();
    if (open.Close()) {
        return true;
    }
    Fail(Text(WifiMessage::CloseDirectFailed), shell::PickText(kMayStillBeInDirectMode));
    return false;
}

bool WifiOperations::Accepted(const std::string& command, int tries) {
    return m_channel.SendModuleCommand(command, &m_reply, tries, m_link.m_module.ModuleVersion()) &&
           m_reply.find("AOK") != std::string::npos;
}

bool WifiOperations::Succeeded(const std::string& command, int tries) {
    return m_channel.SendModuleCommand(command, &m_reply, tries, m_link.m_module.ModuleVersion()) &&
           !IsModuleError(m_reply);
}

// Sends the scan a second time after either a failed exchange or an error reply, and gives up
// after two.
bool WifiOperations::ScanExchange(std::string* reply) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_channel.SendModuleCommand(kScanCommand, reply, kScanTries, kScanEnd) &&
            !IsModuleError(*reply)) {
            return true;
        }
    }
    return false;
}

DirectModeGuard WifiOperations::BeginModuleJob(WifiMessage caption, LinkChannel::Hold& channel) {
    m_ui.StartProgress(Text(caption));
    channel = Take();
    if (!channel) {
        m_ui.CloseProgress();
        return {};
    }
    const bool connected = m_link.WaitForDevice(m_ui, m_stop);
    if (!CloseFirst()) {
        return {};
    }
    if (!connected) {
        Fail(Text(WifiMessage::WifiNotConnected) + m_link.BusyNote());
        return {};
    }
    std::optional<WifiMessage> message;
    DirectModeGuard directMode = m_channel.OpenDirectMode(message);
    if (!directMode) {
        directMode.Keep();
        m_ui.SetListLines({});
        Fail(Text(message));
    }
    return directMode;
}

bool WifiOperations::OnScan() {
    shell::ButtonHold hold(m_ui, {kIdScan, kIdSave});
    LinkChannel::Hold channel;
    DirectModeGuard directMode = BeginModuleJob(WifiMessage::Scanning, channel);
    if (!directMode) {
        return false;
    }
    directMode.Keep();
    std::string reply;
    const bool scanned = ScanExchange(&reply);
    m_ui.SetListLines({});
    if (!scanned) {
        Fail(Text(WifiMessage::ScanFailed));
    } else if (!shell::Trim(reply).empty()) {
        m_ui.SetListLines(ScanListing(reply));
    }
    m_ui.CloseProgress();
    return false;
}

bool WifiOperations::OnConsoleCommand(std::u16string_view consoleText) {
    shell::ButtonHold hold(m_ui, {kIdScan, kIdSave});
    LinkChannel::Hold channel;
    DirectModeGuard directMode = BeginModuleJob(WifiMessage::ExecuteCommand, channel);
    if (!directMode) {
        return false;
    }
    directMode.Keep();
    m_ui.SetListLines(m_channel.SendConsoleCommand(consoleText));
    m_ui.CloseProgress();
    return false;
}

bool WifiOperations::OnUpdate() {
    shell::ButtonHold hold(m_ui, {kIdScan, kIdSave});
    LinkChannel::Hold channel;
    DirectModeGuard directMode = BeginModuleJob(WifiMessage::ExecuteUpdate, channel);
    if (!directMode) {
        return false;
    }
    std::u16string_view updateMessage;
    std::u16string detail;
    m_device.Begin();
    bool updated = m_update && m_update(updateMessage, detail);
    std::u16string changed;
    if (!m_device.StillSame()) {
        changed = DeviceChangedText(m_device.Start(), m_device.ChangedTo());
        updated = false;
        updateMessage = changed;
        detail.clear();
    }
    // The rebuilt dialog starts with direct mode closed, so it is closed here: "QUITTT"
    // before the dialog goes, not a flag forgotten with the device still in direct mode.
    if (!directMode.Close()) {
        updated = false;
        updateMessage = shell::PickText(MessageOf(WifiMessage::CloseDirectFailed));
        detail = shell::PickText(kMayStillBeInDirectMode);
    }
    if (updated) {
        m_ui.CloseProgress();
    } else {
        std::u16string text(updateMessage.empty() ? Text(WifiMessage::FirmwareUpdateFailed)
                                                  : std::u16string(updateMessage));
        if (!updateMessage.empty() && !detail.empty()) {
            text += u"\n\n" + detail;
        }
        Fail(text);
    }
    m_ui.CloseProgress();
    // Whatever the outcome, the dialog is rebuilt after an attempt.
    return true;
}

bool WifiOperations::OnSave(const WifiNetwork& network) {
    m_ui.StartProgress(Text(WifiMessage::SavingConfiguration));
    shell::ButtonHold hold(m_ui, {kIdSave, kIdExit, kIdTestWifi});
    const LinkChannel::Hold channel = Take();
    if (!channel) {
        m_ui.CloseProgress();
        return false;
    }
    const bool connected = m_link.WaitForDevice(m_ui, m_stop);
    const std::string ssid(shell::Trim(network.ssid));
    const std::string& phrase = network.phrase;
    const bool wep = network.wep;
    if (!connected) {
        Fail(Text(WifiMessage::DeviceNotConnected) + m_link.BusyNote());
        return false;
    }
    m_device.Begin();
    if (ssid.empty()) {
        Fail(Text(WifiMessage::SsidEmpty));
        return false;
    }
    if (shell::HoldsUndecodable(ssid)) {
        Fail(shell::PickText(kSsidNotText));
        return false;
    }
    const std::optional<std::string> ssidCommand =
        ValueCommand("set wlan ssid", BlanksToDollars(ssid));
    const SecretCommand secret = SecretCommandFor(network);
    const std::string& value = secret.value;
    const std::optional<std::string>& valueCommand = secret.command;
    if (!ssidCommand || !valueCommand) {
        Fail(Text(WifiMessage::InvalidCharacter));
        return false;
    }
    std::optional<WifiMessage> message;
    // Direct mode stays open after the operation, as the dialog keeps it for the next one;
    // Exit or the command line's session closes it.
    DirectModeGuard directMode = m_channel.OpenDirectMode(message);
    directMode.Keep();
    if (!directMode) {
        Fail(Text(message));
        return false;
    }
    m_reply.clear();
    const std::vector<std::string> secrets = {phrase, value};
    const auto failWith = [&](std::u16string_view text) {
        Fail(text, FailureDetail(secrets));
        return false;
    };
    if (!Accepted(std::string(kDhcpCommand), kSetTries)) {
        return failWith({});  // no message of its own: "Unknown Error !"
    }
    Accepted(std::string(kJoinOnCommand), kSetTries);
    if (!Accepted(*ssidCommand, kSetTries) && !Accepted(*ssidCommand, kSetTries)) {
        return failWith(Text(WifiMessage::SsidSetFailed));
    }
    if (!value.empty()) {
        const std::string& command = *valueCommand;
        if (!Accepted(command, kSetTries) && !Accepted(command, kSetTries)) {
            return failWith(
                Text(wep ? WifiMessage::WepKeySetFailed : WifiMessage::PhraseSetFailed));
        }
    }
    const std::string save(kSaveCommand);
    if (!StillSameDevice()) {
        return false;
    }
    if (!Succeeded(save, kSetTries) && !Succeeded(save, kSetTries)) {
        return failWith(Text(WifiMessage::SaveFailed));
    }
    m_ui.CloseProgress();
    return true;
}

bool WifiOperations::OnTestWiFi(const WifiNetwork& network) {
    const std::string ssid(shell::Trim(network.ssid));
    const std::string& phrase = network.phrase;
    if (ssid.empty()) {
        return false;
    }
    shell::ButtonHold hold(m_ui, {kIdSave, kIdExit, kIdTestWifi});
    m_ui.StartProgress(Text(WifiMessage::ConnectionTest));
    if (shell::HoldsUndecodable(ssid)) {
        Fail(shell::PickText(kSsidNotText));
        return false;
    }
    const std::optional<std::string> secretCommand = SecretCommandFor(network).command;
    const std::optional<std::string> joinCommand = ValueCommand("join", BlanksToDollars(ssid));
    if (!secretCommand || !joinCommand) {
        Fail(Text(WifiMessage::InvalidCharacter));
        return false;
    }
    const LinkChannel::Hold channel = Take();
    if (!channel) {
        m_ui.CloseProgress();
        return false;
    }
    std::optional<WifiMessage> message;
    m_reply.clear();
    bool opened = false;
    bool changed = false;
    const bool passed = [&] {
        if (m_link.m_pLink == nullptr) {
            return false;  // nothing to test with; the test's own message
        }
        m_device.Begin();
        DirectModeGuard directMode = m_channel.OpenDirectMode(message);
        directMode.Keep();
        if (!directMode) {
            return false;
        }
        opened = true;
        if (!phrase.empty() && !Accepted(*secretCommand, kSetTries)) {
            return false;
        }
        Accepted(std::string(kDhcpCommand), kSetTries);
        m_reply.clear();
        if (!JoinNetwork(m_channel, *joinCommand, kJoinTries, m_reply)) {
            return false;
        }
        if (!m_device.StillSame()) {
            changed = true;
            return false;
        }
        if (!Succeeded(std::string(kPingCommand), kPingTries)) {
            return false;
        }
        Accepted(std::string(kLeaveCommand), kSetTries);
        return true;
    }();
    if (changed) {
        Fail(DeviceChangedText(m_device.Start(), m_device.ChangedTo()));
    } else if (!passed) {
        const std::vector<std::string> secrets = {phrase, network.wepKey};
        Fail(message ? Text(*message) : Text(WifiMessage::ConnectionTestFailed),
             opened ? FailureDetail(secrets) : std::u16string());
    }
    m_ui.CloseProgress();
    return passed;
}

}  // namespace meshwarden
