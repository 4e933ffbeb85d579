#pragma once
// quillmount/dialog/: the windows. The main dialog (this file) with its two templates, the file
// choosers, the OIB field's validator and the program's configuration for the shell.

#include <QStringList>
#include <QTimer>
#include <atomic>
#include <string>
#include <thread>

#include "quillmount/device/device_link.h"
#include "quillmount/store/loader_logic.h"
#include "quillmount/store/store_ui.h"
#include "shell/qt/main_dialog.h"

namespace quillmount {

struct DialogOptions {
    bool searchOnInit = true;
    std::string obxLibrary = kObxLibraryName;
};

// The certificate loader's main dialog, template 102 (English) or 103 (Croatian).
class CQuillmountDlg : public shell::MainDialog, public StoreUi {
    Q_OBJECT
  public:
    explicit CQuillmountDlg(int templateId, const DialogOptions& options = {});
    ~CQuillmountDlg() override;

    // True from a click on Save until its last box was answered and the buttons came back.
    bool Saving() const { return m_bSaving; }

    // shell::DialogUi and StoreUi: callable from the search and the save worker alike.
    bool IsEnabled(int controlId) override;
    void SetEnabled(int controlId, bool enabled) override;
    void SetText(int controlId, std::u16string_view text) override;
    void CloseProgress() override;
    void ShowError(const shell::MessagePair& message) override;
    std::u16string GetText(int controlId) override;
    bool IsChecked(int controlId) override;
    void SetChecked(int controlId, bool checked) override;
    void SetFocus(int controlId) override;
    void ShowErrorText(std::u16string_view text) override;
    bool AskOkCancel(const shell::MessagePair& text, const shell::MessagePair& caption) override;
    void ReopenProgress() override;
    int GetProfileInt(const char* name, int defaultValue) override;
    void WriteProfileInt(const char* name, int value) override;

    DeviceLink m_link;
    QStringList m_clientPaths;
    QStringList m_rootPaths;

  protected:
    void showEvent(QShowEvent* event) override;
    void OnExit() override;
    std::u16string LabelText(int controlId, std::u16string_view text) override;
    // About, Select Language and "Service record ...".
    std::unique_ptr<QMenu> BuildContextMenu() override;

  private:
    enum class ListKind { Client, Root };
    void OnInitDialog();
    void OnSave();
    void OnSaveFinished();
    // When the driver reports a change of connection (or at the timer), while nothing else uses
    // the device: a look at the connection, and a worker for the reads only when it changed.
    void OnWatchTick();
    // The thread that waits in the driver for a change of connection; none with a driver that
    // cannot wait.
    void StartConnectionWaiter();
    void OnAddClientCert();
    void OnAddRootCert();
    void OnDeleteClientCert();
    void OnDeleteRootCert();
    bool AddCertificateFile(ListKind kind, const shell::MessagePair& title,
                            const QStringList& filters);
    void ClearCertificateList(ListKind kind);
    void DeleteSelected(ListKind kind);
    // Runs `fn` on the GUI thread, handed over by whichever worker asks.
    void OnGui(const std::function<void()>& fn);
    // The service record (on the worker that ran the job): the Save's row, and after the
    // start-up search the device read against its newest recorded store, as the status line's
    // tooltip.
    void RecordSave(const SaveResult& result, bool stopped);
    void ShowDeviceAgainstRecord();

    const bool m_bSearchOnInit;
    bool m_bInitDone = false;
    bool m_bDeviceRefused = false;  // several devices and the chooser closed without a pick
    bool m_bSaving = false;
    LoaderLogic m_logic{m_link, *this};
    shell::ProgressInfo m_saveProgress;
    std::atomic<std::thread::id> m_saveThread{};
    std::atomic<std::thread::id> m_watchThread{};
    QTimer* m_watchTimer = nullptr;
    // The last error the Save showed, for its row; the save worker only.
    std::u16string m_lastError;
    // Last, so they are joined before anything their jobs use goes away.
    shell::JobRunner m_watchWorker{shell::QtGuiSide(this)};
    shell::JobRunner m_waiter{shell::QtGuiSide(this)};
    shell::JobRunner m_saveWorker{shell::QtGuiSide(this)};
};

}  // namespace quillmount
