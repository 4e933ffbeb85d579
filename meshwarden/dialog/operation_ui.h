#pragma once
// The WiFi operations run on a worker; this face of the dialog hands each of their calls to the
// GUI thread.

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "meshwarden/wifi/wifi_ui.h"

namespace meshwarden {

// The operations' face: the dialog's own controls and boxes, reached from the worker.
class OperationUi final : public WifiUi {
  public:
    explicit OperationUi(CMeshwardenDlg& dialog) : m_dialog(dialog) {}
    bool IsEnabled(int controlId) override { return m_dialog.OpIsEnabled(controlId); }
    void SetEnabled(int controlId, bool enabled) override {
        m_dialog.OpSetEnabled(controlId, enabled);
    }
    void SetText(int controlId, std::u16string_view text) override {
        m_dialog.OpSetText(controlId, text);
    }
    void CloseProgress() override { m_dialog.OpCloseProgress(); }
    void StartProgress(std::u16string_view caption) override { m_dialog.OpStartProgress(caption); }
    void ShowError(std::u16string_view text) override { m_dialog.OpShowError(text); }
    std::u16string GetText(int controlId) override { return m_dialog.OpGetText(controlId); }
    void SetListLines(const std::vector<std::u16string>& lines) override {
        m_dialog.OpSetListLines(lines);
    }
    std::vector<std::u16string> ListLines() override { return m_dialog.OpListLines(); }

  private:
    CMeshwardenDlg& m_dialog;
};

}  // namespace meshwarden
