#include "quillmount/cli/console_ui.h"

#include <cstdio>

#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/cli/certificate_details.h"
#include "quillmount/cli/cli_texts.h"
#include "quillmount/device/device_link.h"
#include "quillmount/messages.h"
#include "quillmount/store/obx_commands.h"
#include "shell/terminal/terminal_prompt.h"
#include "shell/terminal/terminal_text.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {

namespace {

std::string Utf8(std::u16string_view text) {
    return shell::WideToMbyte(text);
}

// The question on the controlling terminal; false when there is none. Ctrl+C ends the read with
// what was typed, which is not a yes.
bool AskTerminal(const std::string& prompt, bool& yes) {
    std::string answer;
    if (!shell::AskTerminal(prompt, 16, answer)) {
        return false;
    }
    yes = IsYes(answer);
    return true;
}

}  // namespace

ConsoleUi::ConsoleUi(bool assumeYes) : m_assumeYes(assumeYes) {}

ConsoleUi::~ConsoleUi() {
    for (auto& [id, text] : m_fields) {
        for (char16_t& c : text) {
            reinterpret_cast<volatile char16_t&>(c) = 0;  // the password is one of them
        }
    }
}

void ConsoleUi::SetText(int controlId, std::u16string_view text) {
    m_fields[controlId] = std::u16string(text);
    if (controlId == quillmount::kIdStatus && printStatus) {
        std::printf("%s\n", Utf8(text).c_str());
        std::fflush(stdout);
    }
    const std::u16string_view notConnected =
        shell::PickText(quillmount::MessageOf(quillmount::LoaderMessage::DeviceNotConnected));
    if (controlId == quillmount::kIdStatus && text.substr(0, notConnected.size()) == notConnected) {
        std::fprintf(stderr, "%s\n", Say(CliText::NotConnectedHint).c_str());
    }
}

std::u16string ConsoleUi::GetText(int controlId) {
    const auto found = m_fields.find(controlId);
    return found == m_fields.end() ? std::u16string() : found->second;
}

void ConsoleUi::CloseProgress() {
    m_progress.End();
}

void ConsoleUi::ShowError(const shell::MessagePair& message) {
    ShowErrorText(shell::PickText(message));
}

void ConsoleUi::ShowErrorDetail(const shell::MessagePair& message,
                                const shell::MessagePair& detail) {
    ShowError(message);
    lastDetail = Utf8(shell::PickText(detail));
    std::fprintf(stderr, "%s\n", lastDetail.c_str());
}

void ConsoleUi::ShowErrorText(std::u16string_view text) {
    CloseProgress();
    lastError = Utf8(text);
    lastDetail.clear();
    // A failed read-back quotes the device's record.
    std::fprintf(stderr, "%s\n", shell::ShowControlCharactersByLine(lastError).c_str());
}

bool ConsoleUi::AskOkCancel(const shell::MessagePair& text, const shell::MessagePair& caption) {
    CloseProgress();
    const std::string question =
        Utf8(shell::PickText(caption)) + ": " + Utf8(shell::PickText(text));
    if (m_assumeYes) {
        std::fprintf(stderr, "%s %s\n", question.c_str(), Say(CliText::AnsweredYes).c_str());
        return true;
    }
    bool yes = false;
    if (!AskTerminal(question + " " + Say(CliText::YesNo) + " ", yes)) {
        std::fprintf(stderr, "%s %s\n", question.c_str(), Say(CliText::NoTerminal).c_str());
    }
    m_declined = m_declined || !yes;
    return yes;
}

void ConsoleUi::LinesSent(std::size_t sent, std::size_t total) {
    if (!m_progress.Shown()) {
        return;
    }
    m_progress.Show(Say(CliText::LinesSent) + " " + std::to_string(sent) + " " +
                    Say(CliText::LinesOf) + " " + std::to_string(total));
    if (sent >= total) {
        m_progress.End();
    }
}

void ConsoleUi::CertificatesChecked(const quillmount::CertificateReport& report) {
    if (report.client) {
        std::printf("%s\n", Say(CliText::ClientCertificate).c_str());
        PrintClientDetails(*report.client);
    }
    if (report.root) {
        std::printf("%s\n", Say(CliText::RootCertificate).c_str());
        PrintRootDetails(*report.root);
    }
    PrintWarnings(report.failures);
    std::fflush(stdout);
}

bool ConsoleUi::AskStoreAnyway(const shell::MessagePair& text, const shell::MessagePair&) {
    CloseProgress();
    // The failed checks were printed above as warnings; the question is the text's last line.
    std::string question = Utf8(shell::PickText(text));
    question = question.substr(question.rfind('\n') + 1);
    bool yes = false;
    if (ignoreWarnings) {
        std::fprintf(stderr, "%s %s\n", question.c_str(),
                     Say(CliText::AnsweredIgnoreWarnings).c_str());
        yes = true;
    } else if (!AskTerminal(question + " " + Say(CliText::YesNo) + " ", yes)) {
        std::fprintf(stderr, "%s %s\n", question.c_str(),
                     Say(CliText::NoTerminalForWarnings).c_str());
    }
    m_declined = m_declined || !yes;
    return yes;
}

}  // namespace quillmount_cli
