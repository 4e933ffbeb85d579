#pragma once
// The loader's screen on a terminal: fields are values given on the command line, error boxes
// are lines on standard error, questions are y/N prompts on the controlling terminal, and the
// progress window is a line of sent certificate lines when standard error is a terminal.

#include <map>
#include <string>

#include "quillmount/store/store_ui.h"
#include "shell/terminal/progress_line.h"

namespace quillmount_cli {

class ConsoleUi : public quillmount::StoreUi {
  public:
    // `assumeYes` answers every question with OK, as --yes asks.
    explicit ConsoleUi(bool assumeYes);
    ~ConsoleUi() override;

    // shell::DialogUi
    bool IsEnabled(int) override { return true; }
    void SetEnabled(int, bool) override {}
    void SetText(int controlId, std::u16string_view text) override;
    void CloseProgress() override;

    // LoaderUi and StoreUi
    void ShowError(const shell::MessagePair& message) override;
    void ShowErrorDetail(const shell::MessagePair& message,
                         const shell::MessagePair& detail) override;
    std::u16string GetText(int controlId) override;
    bool IsChecked(int controlId) override { return m_checked[controlId]; }
    void SetChecked(int controlId, bool checked) override { m_checked[controlId] = checked; }
    void SetFocus(int) override {}
    void ShowErrorText(std::u16string_view text) override;
    bool AskOkCancel(const shell::MessagePair& text, const shell::MessagePair& caption) override;
    void ReopenProgress() override {}
    int GetProfileInt(const char*, int defaultValue) override { return defaultValue; }
    void WriteProfileInt(const char*, int) override {}
    void LinesSent(std::size_t sent, std::size_t total) override;
    void CertificatesChecked(const quillmount::CertificateReport& report) override;
    bool AskStoreAnyway(const shell::MessagePair& text, const shell::MessagePair& caption) override;

    // --ignore-warnings: the certificate warnings' question is answered yes.
    bool ignoreWarnings = false;
    // False for --json: the connection status is part of the document, not a line of its own.
    bool printStatus = true;
    // The last error shown and its detail line (empty without one), for a JSON document.
    std::string lastError;
    std::string lastDetail;

    // A question was answered no (or could not be asked): nothing was loaded.
    bool Declined() const { return m_declined; }

  private:
    const bool m_assumeYes;
    shell::ProgressLine m_progress{stderr};
    bool m_declined = false;
    std::map<int, std::u16string> m_fields;
    std::map<int, bool> m_checked;
};

}  // namespace quillmount_cli
