/*
 * Runs each command as one short-lived session: the session binds and holds the link, the fields
 * go into a ConsoleUi as if typed in the dialog, and WifiOperations works on them. Results come
 * back through the same ConsoleUi, as list lines, a status text or a recorded error, and become
 * output and an exit code. Leaving the command destroys the session, which closes direct mode if
 * it is still open.
 */
#include "meshwarden/cli_commands.h"

#include <optional>

#include "meshwarden/console_ui.h"
#include "meshwarden/link_channel.h"
#include "meshwarden/module_channel.h"
#include "meshwarden/network_text.h"
#include "meshwarden/wifi_operations.h"
#include "shell/interrupt.h"
#include "shell/language.h"
#include "shell/text_convert.h"

namespace meshwarden {

namespace {

void PrintLine(std::FILE* out, std::u16string_view line) {
    std::fprintf(out, "%s\n", shell::WideToMbyte(line).c_str());
}

std::u16string Text(WifiMessage message) {
    return std::u16string(shell::PickText(MessageOf(message)));
}

// One run of the configurator against the device: bound at construction, the pass-through
// closed at the end, as the dialog's Exit closes it. Ctrl+C, SIGTERM and SIGHUP end the
// operation at its next read of the module; the pass-through is closed all the same.
class CliSession {
  public:
    // m_stop is set before Acquire because it is handed over as the stop test for that call too.
    CliSession() {
        m_link.Bind();
        m_ops.m_stop = shell::Interrupted;
        m_hold = m_link.Acquire(m_ops.m_stop);
    }
    // The body runs before any member is destroyed, so the link is still held here and m_ui can
    // still report a failure.
    ~CliSession() {
        if (!m_link.m_bDirectMode) {
            return;
        }
        if (m_link.LeaveDirectMode()) {
            m_link.m_bDirectMode = false;
        } else {
            m_ui.ShowError(Text(WifiMessage::CloseDirectFailed));
        }
    }
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    LinkChannel m_link;
    ConsoleUi m_ui;
    // Built from m_link and m_ui, so it must stay declared after them.
    WifiOperations m_ops{m_link, m_ui};
    LinkChannel::Hold m_hold;
};

void FillFields(ConsoleUi& ui, const NetworkFields& fields) {
    const std::u16string phrase = shell::MbyteToWide(fields.passphrase);
    const std::u16string auth = AuthModeText(shell::MbyteToWide(fields.auth));
    ui.SetText(kIdSsid, shell::MbyteToWide(fields.ssid));
    ui.SetText(kIdPhrase, phrase);
    ui.SetText(kIdAuthMode, auth);
    // The key is derived only for a WEP mode with a passphrase; otherwise the field is set to
    // empty.
    ui.SetText(kIdWepKey, IsWepAuthMode(auth) && !phrase.empty() ? DeriveWepKey(phrase) : u"");
}

}  // namespace

int CliStatus(std::FILE* out) {
    CliSession s;
    s.m_ui.StartProgress(Text(WifiMessage::SearchingDevice));
    const bool connected = s.m_link.WaitForDevice(s.m_ui, s.m_ops.m_stop);
    s.m_ui.CloseProgress();
    // Printed before the result is tested, so the status text comes out for a missing device too.
    PrintLine(out, s.m_ui.GetText(kIdStatus));
    if (!connected) {
        return kExitFailure;
    }
    std::optional<WifiMessage> message;
    ModuleChannel& channel = s.m_ops.Channel();
    if (!channel.OpenDirectMode(message)) {
        // After a signal the failed open is expected, and no error is shown.
        if (!shell::Interrupted()) {
            s.m_ui.ShowError(message ? Text(*message) : std::u16string());
        }
        return kExitFailure;
    }
    const std::string reply = channel.LastVersionReply();
    const std::string_view type = KnownModuleName(reply);
    const std::string version = s.m_link.ModuleVersion();
    std::fprintf(out, "Version: %s\nType: %s\n", version.empty() ? "n/a" : version.c_str(),
                 type.empty() ? "unknown" : std::string(type).c_str());
    return kExitOk;
}

int CliConsole(const std::string& text, std::FILE* out) {
    const std::u16string command = shell::MbyteToWide(text);
    // An empty conversion of text that was not empty means it could not be decoded. Checked before
    // the session, so the device is not touched.
    if (command.empty() && !text.empty()) {
        std::fprintf(stderr, "meshwarden-cli: the text is not valid UTF-8\n");
        return kExitUsage;
    }
    CliSession s;
    s.m_ops.OnScan(MODE_COMMAND, command);
    const std::vector<std::u16string> lines = s.m_ui.ListLines();
    for (const std::u16string& line : lines) {
        PrintLine(out, line);
    }
    // A send failure or a missing reply arrives as an ordinary list line, not as an error. It
    // counts as a failure only when it is the sole line, so the same words within a longer reply
    // do not.
    const bool failed =
        !s.m_ui.LastError().empty() ||
        (lines.size() == 1 && (lines[0] == kConsoleSendFailed || lines[0] == kConsoleNoResponse));
    return failed ? kExitFailure : kExitOk;
}

int CliScan(std::FILE* out) {
    CliSession s;
    s.m_ops.OnScan(MODE_SCAN);
    for (const std::u16string& line : s.m_ui.ListLines()) {
        PrintLine(out, line);
    }
    return s.m_ui.LastError().empty() ? kExitOk : kExitFailure;
}

int CliSave(const NetworkFields& fields) {
    CliSession s;
    FillFields(s.m_ui, fields);
    return s.m_ops.OnSave() ? kExitOk : kExitFailure;
}

int CliTest(const NetworkFields& fields) {
    CliSession s;
    FillFields(s.m_ui, fields);
    return s.m_ops.OnTestWiFi() ? kExitOk : kExitFailure;
}

}  // namespace meshwarden
