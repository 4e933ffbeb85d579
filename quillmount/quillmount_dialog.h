#pragma once

#include <string>

#include "quillmount/device_link.h"
#include "quillmount/loader_ui.h"
#include "shell/main_dialog.h"

namespace quillmount {

struct DialogOptions {
    bool searchOnInit = true;
    std::string obxLibrary = kObxLibraryName;
};

// The certificate loader's main dialog, template 102 (English) or 103 (Croatian).
class CQuillmountDlg : public shell::MainDialog, public LoaderUi {
    Q_OBJECT
  public:
    explicit CQuillmountDlg(int templateId, const DialogOptions& options = {});
    // The search uses m_link: it ends before the members go.
    ~CQuillmountDlg() override { JoinSearch(); }

    // LoaderUi
    void CloseProgress() override { shell::MainDialog::CloseProgress(); }
    void ShowError(const shell::MessagePair& message) override;

    DeviceLink m_link;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnInitDialog();

    const bool m_bSearchOnInit;
    bool m_bInitDone = false;
};

}  // namespace quillmount
