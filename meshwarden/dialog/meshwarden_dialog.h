#pragma once
// meshwarden/dialog/: the windows. The main dialog (this file) with its two templates, the
// face it is to the operations' worker (operation_ui), the firmware-update panel (ftp_dialog)
// and the program's configuration for the shell.

#include <QListWidget>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "meshwarden/device/link_channel.h"
#include "meshwarden/update/firmware_update.h"
#include "meshwarden/wifi/wifi_operations.h"
#include "record/service_row.h"
#include "shell/qt/main_dialog.h"
#include "shell/qt/progress.h"
#include "shell/qt/qt_gui_side.h"

namespace meshwarden {

class CFtpDlg;

struct DialogOptions {
    bool searchOnInit = true;
    std::string linkDriver = kLinkDriverName;
    // The process's channel to the module, which outlives each rebuilt dialog; without one the
    // dialog has a channel of its own.
    LinkChannel* channel = nullptr;
};

// The WiFi configurator's main dialog, template 102 (English) or 103 (Croatian). The button
// operations run on a worker of their own behind the modal progress window; the worker reaches
// the controls only through WifiUi, which the dialog is, as the loader's dialog is its StoreUi.
class CMeshwardenDlg : public shell::MainDialog, public WifiUi {
    Q_OBJECT
  public:
    explicit CMeshwardenDlg(int templateId, const DialogOptions& options = {});
    ~CMeshwardenDlg() override;

    // shell::DialogUi and WifiUi: from the operation's worker each call is handed to the GUI
    // thread and the operation's progress window is the one closed; from the start-up search
    // they are the shell's.
    bool IsEnabled(int controlId) override;
    void SetEnabled(int controlId, bool enabled) override;
    void SetText(int controlId, std::u16string_view text) override;
    void CloseProgress() override;
    void StartProgress(std::u16string_view caption) override;
    void ShowError(std::u16string_view text) override;
    std::u16string GetText(int controlId) override;
    void SetListLines(const std::vector<std::u16string>& lines) override;
    std::vector<std::u16string> ListLines() override;

  private:
    std::unique_ptr<LinkChannel> m_ownLink;  // only when no channel was given

  public:
    LinkChannel& m_link;
    int m_nMode = MODE_SCAN;
    // The update panel while the mode is MODE_UPDATE; owned by this dialog.
    CFtpDlg* m_pFtpDlg = nullptr;
    int m_bAdvancedMode = 0;

    // True while a button operation runs.
    bool Busy() const { return m_opWorker.Running(); }

    void OnScan();
    void OnSave();
    void OnTestWiFi();
    // Save's and Test's values, read on the GUI thread before the worker starts.
    WifiNetwork NetworkFromFields();
    void OnNetworkDblClk();
    void OnSsidChange();
    void OnPhraseChange();
    void OnShowPassChars();
    void OnModeChange();
    // Shows or hides the mode selector (back to Scan when hidden) and stores AdvancedMode.
    void SetAdvancedMode(bool on);
    // The Ctrl+C step: the selected list lines (the current one in the single-selection layout),
    // each ended by LF. True when it put them on the clipboard.
    bool CopySelectionToClipboard();

  protected:
    void showEvent(QShowEvent* event) override;
    // The system menu, "Service record ..." and the check entry "Advanced Mode".
    std::unique_ptr<QMenu> BuildContextMenu() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnExit() override;
    std::u16string LabelText(int controlId, std::u16string_view text) override;

  private:
    void OnInitDialog();
    void SetAuthModeText(std::u16string_view mode);
    void RunOperation(std::function<bool()> job);
    void DestroyFtpPanel();
    // While idle with direct mode open: a device that went away takes direct mode
    // with it, so the next operation opens it afresh instead of talking into a closed one.
    void WatchDevice();

    // Whether the caller is the operation's worker.
    bool OnOperationThread() const;
    void OnGui(const std::function<void()>& fn);

    // The service record, on the operation's worker: the row of a Save, a Test or an update;
    // a record that cannot be written says so in the status line.
    void RecordNetworkRow(const char* operation, bool ok);
    void RecordUpdateRow(const UpdateFields& fields, const std::string& versionBefore, bool ok,
                         std::u16string_view message);
    void WriteRow(const record::ServiceRow& row);
    void AddServiceRecordEntry(QMenu& menu);

    const bool m_bSearchOnInit;
    // The last error the operation showed, for its row; the operation's worker only.
    std::u16string m_lastOpError;
    bool m_bInitDone = false;
    bool m_bDeviceRefused = false;  // several devices and the chooser closed without a pick
    // Exit found direct mode would not close: the next Exit ends the dialog all the same.
    bool m_closeFailedOnce = false;
    QString m_strScanCaption;
    QString m_strGroupCaption;
    std::unique_ptr<WifiOperations> m_ops;
    shell::ProgressInfo m_opProgress;
    shell::JobRunner m_opWorker{shell::QtGuiSide(this)};
    // The operation's worker while it runs a job: its calls of the WifiUi are the operation's.
    std::atomic<std::thread::id> m_opThread{};
    QTimer* m_deviceWatch = nullptr;
};

}  // namespace meshwarden
