#include "meshwarden/cli/console_ui.h"

#include "meshwarden/messages.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/byte_text.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace meshwarden {

bool ConsoleUi::IsEnabled(int controlId) {
    // A control that was never set counts as enabled.
    const auto it = m_disabled.find(controlId);
    return it == m_disabled.end() || !it->second;
}

void ConsoleUi::SetEnabled(int controlId, bool enabled) {
    m_disabled[controlId] = !enabled;
}

void ConsoleUi::SetText(int controlId, std::u16string_view text) {
    m_text[controlId] = std::u16string(text);
}

std::u16string ConsoleUi::GetText(int controlId) {
    const auto it = m_text.find(controlId);
    return it == m_text.end() ? std::u16string() : it->second;
}

void ConsoleUi::StartProgress(std::u16string_view caption) {
    if (m_progressOpen) {
        return;
    }
    m_progressOpen = true;
    // A log keeps the caption as a line of its own.
    if (m_progress.Shown()) {
        m_progress.Show(shell::WideToMbyte(caption));
    } else {
        std::fprintf(m_err, "%s\n", shell::WideToMbyte(caption).c_str());
        std::fflush(m_err);
    }
}

void ConsoleUi::CloseProgress() {
    m_progressOpen = false;
    m_progress.End();
}

void ConsoleUi::ShowError(std::u16string_view text) {
    m_lastError = text.empty()
                      ? std::u16string(shell::PickText(MessageOf(WifiMessage::UnknownError)))
                      : std::u16string(text);
    m_progress.End();
    // Details come from the module: its control bytes and bytes that are not UTF-8 are escaped.
    std::fprintf(m_err, "%s\n",
                 shell::ShowControlCharactersByLine(shell::WideToBytes(m_lastError)).c_str());
    for (const WifiMessage notConnected :
         {WifiMessage::WifiNotConnected, WifiMessage::DeviceNotConnected}) {
        const std::u16string_view said = shell::PickText(MessageOf(notConnected));
        if (std::u16string_view(m_lastError).substr(0, said.size()) == said) {
            std::fprintf(m_err, "%s\n", NotConnectedHint().c_str());
            break;
        }
    }
    std::fflush(m_err);
}

std::string ConsoleUi::NotConnectedHint() {
    constexpr shell::MessagePair kHint = {
        u"Check the USB cable and that no other program holds the device; TALVORIN_DEBUG=1 "
        u"meshwarden-cli status says why each device was not taken.",
        u"Provjerite USB kabel i da uređaj ne drži drugi program; TALVORIN_DEBUG=1 meshwarden-cli "
        u"status kaže zašto koji uređaj nije uzet."};
    return shell::WideToMbyte(shell::PickText(kHint));
}

void ConsoleUi::SetListLines(const std::vector<std::u16string>& lines) {
    m_list = lines;
}

std::vector<std::u16string> ConsoleUi::ListLines() {
    return m_list;
}

}  // namespace meshwarden
