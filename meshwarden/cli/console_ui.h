#pragma once
// The command line's face for the configurator's logic: controls are remembered, not shown;
// progress captions (a progress line on a terminal) and errors go to standard error, so standard
// output carries only results.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "meshwarden/wifi/wifi_ui.h"
#include "shell/terminal/progress_line.h"

namespace meshwarden {

class ConsoleUi final : public WifiUi {
  public:
    explicit ConsoleUi(std::FILE* err = stderr) : m_err(err), m_progress(err) {}

    bool IsEnabled(int controlId) override;
    void SetEnabled(int controlId, bool enabled) override;
    void SetText(int controlId, std::u16string_view text) override;
    void CloseProgress() override;
    void StartProgress(std::u16string_view caption) override;
    void ShowError(std::u16string_view text) override;
    std::u16string GetText(int controlId) override;
    void SetListLines(const std::vector<std::u16string>& lines) override;
    std::vector<std::u16string> ListLines() override;

    // After "Device not connected or busy !": what the technician can look at, in the current
    // language. ShowError adds it to a not-connected error itself.
    static std::string NotConnectedHint();

    // The last error shown, empty when none.
    const std::u16string& LastError() const { return m_lastError; }

  private:
    std::FILE* m_err;
    std::map<int, bool> m_disabled;
    std::map<int, std::u16string> m_text;
    std::vector<std::u16string> m_list;
    std::u16string m_lastError;
    shell::ProgressLine m_progress;
    bool m_progressOpen = false;
};

}  // namespace meshwarden
