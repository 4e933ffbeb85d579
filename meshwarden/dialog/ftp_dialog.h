#pragma once
// The firmware-update panel (template 141): the FTP server, account, file, directory and time-out
// of the update, shown over the main dialog's network list while the mode is Update. It reads the
// module's FTP settings on a worker when it opens, and runs the update for the main dialog.

#include <QDialog>
#include <memory>
#include <string>

#include "meshwarden/update/firmware_update.h"
#include "shell/qt/qt_gui_side.h"
#include "shell/qt/progress.h"

namespace meshwarden {

class CMeshwardenDlg;
class WorkerWidgetUi;

class CFtpDlg : public QDialog {
    Q_OBJECT
  public:
    // A child of the main dialog when one is given, and then it starts reading the module's
    // settings at once. Without a main dialog it is a bare panel (the module is not asked).
    // `channel` is where the module's type comes from; the main dialog's by default.
    explicit CFtpDlg(CMeshwardenDlg* mainDlg, QWidget* parent = nullptr,
                     LinkChannel* channel = nullptr);
    // Stops the settings reader and waits for it to end, so it never touches a panel that is gone.
    ~CFtpDlg() override;

    // Stops the settings reader at its next read of the module and waits for it; the controls
    // it held are given back. GUI thread.
    void StopReader();

    // The update over the main dialog's module channel, on the thread of the main dialog's
    // operation; `fields` were collected on the GUI thread.
    bool UpdateFirmware(const UpdateFields& fields, std::u16string_view& message,
                        std::u16string& detail, const std::function<void(int phase)>& onPhase = {});

    // What the update takes from the panel and the main dialog's SSID and passphrase; GUI thread.
    UpdateFields CollectFields() const;

    bool InitRunning() const { return m_hInitThread.Running(); }

    void OnDefault();
    void OnCustom();
    void OnHostChange();
    void OnUserChange();

    CMeshwardenDlg* const m_pMainDlg;
    LinkChannel* const m_pChannel;
    // What the module reported when the panel opened; written once the reader is done.
    FtpSettings m_moduleFtp;

  signals:
    void InitFinished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The panel is part of the main dialog and never closes by itself.
    void reject() override {}

  private:
    void OnInitDialog();
    void RefreshFirmwareLabel();
    void SetTimeoutPosition(int seconds);
    void FilterEditText(int controlId, char16_t separator);
    void FillFields(const struct FtpProfile& profile);
    bool KnownModule() const {
        return m_pChannel != nullptr && m_pChannel->m_module.m_bKnownModule;
    }

    shell::ProgressInfo m_progress;
    std::unique_ptr<WorkerWidgetUi> m_mainUi;
    std::unique_ptr<WorkerWidgetUi> m_panelUi;
    shell::JobRunner m_hInitThread{shell::QtGuiSide(this)};
};

}  // namespace meshwarden
