#include "meshwarden/cli/cli_commands.h"

#include <memory>
#include <optional>

#include "meshwarden/cli/cli_json.h"
#include "meshwarden/cli/cli_session.h"
#include "meshwarden/cli/cli_signals.h"
#include "meshwarden/cli/console_ui.h"
#include "meshwarden/device/link_channel.h"
#include "meshwarden/module/module_channel.h"
#include "meshwarden/module/module_reply.h"
#include "meshwarden/module/service_record_rows.h"
#include "meshwarden/wifi/network_text.h"
#include "meshwarden/wifi/wifi_operations.h"
#include "record/record_writer.h"
#include "record/shared/shared_record.h"
#include "shell/interrupt/interrupt.h"
#include "shell/terminal/command_table.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace meshwarden {

namespace {

using shell::Said;

void PrintLine(std::FILE* out, std::u16string_view line) {
    std::fprintf(out, "%s\n", shell::WideToMbyte(line).c_str());
}

// A line the module sent: escaped, so the air cannot drive the terminal.
void PrintModuleLine(std::FILE* out, std::u16string_view line) {
    std::fprintf(out, "%s\n", shell::ShowControlCharacters(shell::WideToBytes(line)).c_str());
}

std::u16string Text(WifiMessage message) {
    return std::u16string(shell::PickText(MessageOf(message)));
}

// The command line's own texts: the dialog says nothing on success, a script's user needs to.
constexpr shell::MessagePair kSaved = {u"WiFi configuration saved.",
                                       u"WiFi konfiguracija spremljena."};
constexpr shell::MessagePair kTestPassed = {u"WiFi connection test passed.",
                                            u"WiFi veza test uspješan."};
// status: the module's version tag and type.
constexpr shell::MessagePair kVersionLabel = {u"Version:", u"Inačica:"};
constexpr shell::MessagePair kTypeLabel = {u"Type:", u"Vrsta:"};
constexpr shell::MessagePair kNoVersion = {u"n/a", u"nema"};
constexpr shell::MessagePair kUnknownType = {u"unknown", u"nepoznata"};

// The network as the dialog's fields would hold it: the auth mode's word decides WEP, whose key
// comes from the passphrase.
WifiNetwork NetworkOf(const NetworkFields& fields) {
    WifiNetwork network;
    network.ssid = fields.ssid;
    network.phrase = fields.passphrase;
    network.wep = IsWepAuthMode(AuthModeText(shell::MbyteToWide(fields.auth)));
    if (network.wep && !fields.passphrase.empty()) {
        network.wepKey = shell::WideToMbyte(DeriveWepKey(shell::MbyteToWide(fields.passphrase)));
    }
    return network;
}

// The session on the device library beside the program.
// The watchdog starts before the link is bound, and only for the commands that talk to the
// device.
struct BoundLink {
    BoundLink() { link.Bind(); }
    std::shared_ptr<RecordProgress> record = WatchSignals();
    LinkChannel link;
};

// The row of a Save or Test: the network's name and security word, never its passphrase.
void RecordNetworkRow(CliSession& s, RecordProgress& progress, const NetworkFields& fields,
                      const char* operation, bool ok, const shell::MessagePair& success) {
    record::ServiceRow row =
        WifiRow(s.m_link, kProgramCli, operation, ok, shell::Interrupted(),
                ok ? shell::PickText(success) : std::u16string_view(s.m_ui.LastError()));
    row.ssid = fields.ssid;
    row.auth = fields.auth;
    progress.written = false;
    progress.writing = true;
    if (const auto warning = record::WriteRowWarning(row)) {
        std::fprintf(
            stderr, "%s\n",
            shell::Said({u"warning: %s", u"upozorenje: %s"}, {shell::WideToMbyte(*warning)})
                .c_str());
    }
    progress.written = true;
    record::shared::SendAfterJobOrSay(kProgramCli, stderr);
}

}  // namespace

int CliStatus(std::FILE* out, bool json) {
    BoundLink bound;
    CliSession s(bound.link);
    s.m_ui.StartProgress(Text(WifiMessage::SearchingDevice));
    StatusFacts facts;
    facts.connected = s.m_link.WaitForDevice(s.m_ui, s.m_ops.m_stop);
    s.m_ui.CloseProgress();
    facts.connection = s.m_ui.GetText(kIdStatus);
    std::optional<WifiMessage> message;
    ModuleChannel& channel = s.m_ops.Channel();
    bool opened = false;
    if (!facts.connected) {
        facts.error = facts.connection;
        std::fprintf(stderr, "%s\n", ConsoleUi::NotConnectedHint().c_str());
    } else if (DirectModeGuard directMode = channel.OpenDirectMode(message); !directMode) {
        directMode.Keep();  // the session closes it
        // A signal ended it: the exit code says so, no box of its own.
        if (!shell::Interrupted()) {
            s.m_ui.ShowError(message ? Text(*message) : std::u16string());
        }
        facts.error = s.m_ui.LastError();
    } else {
        directMode.Keep();
        opened = true;
        facts.version = s.m_link.m_module.ModuleVersion();
        facts.type = KnownModuleName(s.m_link.m_module.LastVersionReply());
    }
    if (json) {
        std::fputs(StatusJson(facts).c_str(), out);
    } else {
        PrintLine(out, facts.connection);
        if (opened) {
            std::fprintf(
                out, "%s %s\n%s %s\n", Said(kVersionLabel).c_str(),
                facts.version.empty() ? Said(kNoVersion).c_str() : facts.version.c_str(),
                Said(kTypeLabel).c_str(),
                facts.type.empty() ? Said(kUnknownType).c_str() : std::string(facts.type).c_str());
        }
    }
    return s.Finish(opened ? kExitOk : kExitFailure);
}

int CliConsole(const std::string& text, std::FILE* out) {
    const std::u16string command = shell::MbyteToWide(text);
    if (command.empty() && !text.empty()) {
        return CliUsage(Said({u"the text is not valid UTF-8", u"tekst nije valjani UTF-8"}));
    }
    BoundLink bound;
    CliSession s(bound.link);
    s.m_ops.OnConsoleCommand(command);
    const std::vector<std::u16string> lines = s.m_ui.ListLines();
    std::u16string reply;
    for (const std::u16string& line : lines) {
        // The module echoes a secret it was given, and lists those it holds: shown as ****.
        std::fprintf(out, "%s\n",
                     shell::ShowControlCharacters(MaskSecrets(shell::WideToBytes(line))).c_str());
        reply += line + u"\n";
    }
    const bool failed =
        !s.m_ui.LastError().empty() ||
        (lines.size() == 1 && (lines[0] == kConsoleSendFailed || lines[0] == kConsoleNoResponse)) ||
        (!lines.empty() && IsModuleError(shell::WideToMbyte(reply)));
    return s.Finish(failed ? kExitFailure : kExitOk);
}

int CliScan(std::FILE* out, bool json) {
    BoundLink bound;
    CliSession s(bound.link);
    s.m_ops.OnScan();
    const std::vector<std::u16string> lines = s.m_ui.ListLines();
    if (json) {
        std::fputs(ScanJson(lines, s.m_ui.LastError()).c_str(), out);
    } else {
        for (const std::u16string& line : lines) {
            PrintModuleLine(out, line);
        }
    }
    return s.Finish(s.m_ui.LastError().empty() ? kExitOk : kExitFailure);
}

int CliSave(const NetworkFields& fields, std::FILE* out) {
    BoundLink bound;
    CliSession s(bound.link);
    const bool ok = s.m_ops.OnSave(NetworkOf(fields));
    const int code = s.Finish(ok ? kExitOk : kExitFailure);
    RecordNetworkRow(s, *bound.record, fields, record::kOperationWifiSave, code == kExitOk, kSaved);
    if (code == kExitOk) {
        PrintLine(out, shell::PickText(kSaved));
    }
    return code;
}

int CliTest(const NetworkFields& fields, std::FILE* out) {
    BoundLink bound;
    CliSession s(bound.link);
    const bool ok = s.m_ops.OnTestWiFi(NetworkOf(fields));
    const int code = s.Finish(ok ? kExitOk : kExitFailure);
    RecordNetworkRow(s, *bound.record, fields, record::kOperationWifiTest, code == kExitOk,
                     kTestPassed);
    if (code == kExitOk) {
        PrintLine(out, shell::PickText(kTestPassed));
    }
    return code;
}

int CliSaveAndTest(const NetworkFields& fields, std::FILE* out) {
    BoundLink bound;
    CliSession s(bound.link);
    const WifiNetwork network = NetworkOf(fields);
    const bool saved = s.m_ops.OnSave(network);
    if (!saved) {
        RecordNetworkRow(s, *bound.record, fields, record::kOperationWifiSave, false, kSaved);
    }
    const bool passed = saved && s.m_ops.OnTestWiFi(network);
    const int code = s.Finish(passed ? kExitOk : kExitFailure);
    if (saved) {
        // The save went in whatever the test or the close did; the test's row carries those.
        RecordNetworkRow(s, *bound.record, fields, record::kOperationWifiSave, true, kSaved);
        RecordNetworkRow(s, *bound.record, fields, record::kOperationWifiTest, code == kExitOk,
                         kTestPassed);
    }
    // The test's failure and a failed close are on standard error; what was stored is said.
    if (saved && (!passed || code == kExitOk)) {
        PrintLine(out, shell::PickText(kSaved));
    }
    if (passed && code == kExitOk) {
        PrintLine(out, shell::PickText(kTestPassed));
    }
    return code;
}

}  // namespace meshwarden
