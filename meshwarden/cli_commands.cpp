#include "meshwarden/cli_commands.h"

#include <optional>

#include "meshwarden/console_ui.h"
#include "meshwarden/link_channel.h"
#include "meshwarden/module_channel.h"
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
// closed at the end.
class CliSession {
  public:
    CliSession() { m_link.Bind(); }
    ~CliSession() {
        if (m_link.m_bDirectMode && m_link.LeaveDirectMode()) {
            m_link.m_bDirectMode = false;
        } else if (m_link.m_bDirectMode) {
            m_ui.ShowError(Text(WifiMessage::CloseDirectFailed));
        }
    }
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    LinkChannel m_link;
    ModuleChannel m_channel{m_link};
    ConsoleUi m_ui;
};

}  // namespace

int CliStatus(std::FILE* out) {
    CliSession s;
    s.m_ui.StartProgress(Text(WifiMessage::SearchingDevice));
    const bool connected = s.m_link.WaitForDevice(s.m_ui);
    s.m_ui.CloseProgress();
    PrintLine(out, s.m_ui.GetText(kIdStatus));
    if (!connected) {
        return kExitFailure;
    }
    std::optional<WifiMessage> message;
    if (!s.m_channel.OpenDirectMode(message)) {
        s.m_ui.ShowError(message ? Text(*message) : std::u16string());
        return kExitFailure;
    }
    const std::string_view type = KnownModuleName(s.m_channel.LastVersionReply());
    std::fprintf(out, "Version: %s\nType: %s\n",
                 g_strModuleVersion.empty() ? "n/a" : g_strModuleVersion.c_str(),
                 type.empty() ? "unknown" : std::string(type).c_str());
    return kExitOk;
}

int CliConsole(const std::string& text, std::FILE* out) {
    const std::u16string command = shell::MbyteToWide(text);
    if (command.empty() && !text.empty()) {
        std::fprintf(stderr, "meshwarden-cli: the text is not valid UTF-8\n");
        return kExitUsage;
    }
    CliSession s;
    s.m_ui.StartProgress(Text(WifiMessage::ExecuteCommand));
    if (!s.m_link.WaitForDevice(s.m_ui)) {
        s.m_ui.CloseProgress();
        s.m_ui.ShowError(Text(WifiMessage::WifiNotConnected));
        return kExitFailure;
    }
    std::optional<WifiMessage> message;
    if (!s.m_channel.OpenDirectMode(message)) {
        s.m_ui.CloseProgress();
        s.m_ui.ShowError(message ? Text(*message) : std::u16string());
        return kExitFailure;
    }
    const std::vector<std::u16string> lines = s.m_channel.SendConsoleCommand(command);
    s.m_ui.CloseProgress();
    for (const std::u16string& line : lines) {
        PrintLine(out, line);
    }
    const bool failed =
        lines.size() == 1 && (lines[0] == kConsoleSendFailed || lines[0] == kConsoleNoResponse);
    return failed ? kExitFailure : kExitOk;
}

}  // namespace meshwarden
