/*
 * Declares the main dialog, which owns its link channel, and the options that let a caller skip
 * the search or name another driver.
 */
#pragma once

#include <string>

#include "meshwarden/link_channel.h"
#include "meshwarden/wifi_operations.h"
#include "shell/main_dialog.h"

namespace meshwarden {

struct DialogOptions {
    bool searchOnInit = true;
    std::string linkDriver = kLinkDriverName;
};

// The WiFi configurator's main dialog, template 102 (English) or 103 (Croatian).
class CMeshwardenDlg : public shell::MainDialog {
    Q_OBJECT
  public:
    explicit CMeshwardenDlg(int templateId, const DialogOptions& options = {});

    LinkChannel m_link;
    int m_nMode = MODE_SCAN;
    int m_bAdvancedMode = 0;

  protected:
    void showEvent(QShowEvent* event) override;
    void OnExit() override;

  private:
    void OnInitDialog();
    void SetAuthModeText(std::u16string_view mode);

    // Copied from the options, since OnInitDialog runs after the constructor has returned.
    const bool m_bSearchOnInit;
    // Keeps later show events from repeating the initialisation.
    bool m_bInitDone = false;
};

}  // namespace meshwarden
