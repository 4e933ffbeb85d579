#pragma once
// What both programs' main dialogs share: the restart flag, the two entries of the system menu
// (offered as the dialog's context menu, the window manager owning the title-bar menu), the
// start-up device search on a worker, and control access for that worker.

#include <QDialog>
#include <QIcon>
#include <functional>
#include <memory>

#include "shell/qt/program_config.h"
#include "shell/qt/progress.h"
#include "shell/qt/qt_gui_side.h"
#include "shell/ui/dialog_ui.h"

class QMenu;

namespace shell {

inline constexpr int ID_SYS_ABOUT = 0x0010;
inline constexpr int ID_SYS_LANGUAGE = 0x0020;

// Controls carry their numeric id in their object name.
QString ControlName(int id);
template <class T = QWidget>
T* FindControl(const QObject* parent, int id) {
    return parent->findChild<T*>(ControlName(id));
}

class MainDialog : public QDialog, public DialogUi {
    Q_OBJECT
  public:
    explicit MainDialog(const ProgramConfig& config);
    // Stops and joins the search worker (again; see JoinSearch).
    ~MainDialog() override;

    bool m_bRestart = false;

    // The entries "About ..." and "Select Language ..." in the language the dialog started in;
    // each triggers OnSysCommand.
    std::unique_ptr<QMenu> BuildSystemMenu();
    // What the right click, the Menu key and Shift+F10 open: the system menu, to which a dialog
    // may add entries of its own. Both routes build it here, so they always offer the same.
    virtual std::unique_ptr<QMenu> BuildContextMenu();
    void OnSysCommand(int command);

    // True while the start-up search runs.
    bool Searching() const { return m_worker.Running(); }

    // DialogUi, callable from the search worker.
    bool IsEnabled(int controlId) override;
    void SetEnabled(int controlId, bool enabled) override;
    void SetText(int controlId, std::u16string_view text) override;
    void CloseProgress() override;

  protected:
    // Escape and the close box end the dialog through OnExit, as the Exit button does.
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    virtual void OnExit();

    // Ends the dialog with the result. While the search still runs it is told to stop and the
    // dialog ends as soon as it has (within one poll), so the worker never outlives its controls.
    void EndDialog(int result);

    // Shows the progress window (not modal) and runs `search` on the worker, which it asks
    // through `stop` whether to give up early. False when the worker could not start.
    bool StartDeviceSearch(std::function<void(const std::function<bool()>& stop)> search);

    // Runs `fn` on the GUI thread (at once when already there); from the search worker it waits
    // until it ran, or drops it when the dialog is closing.
    void RunOnGui(const std::function<void()>& fn);

    // Installs the template's widgets' common parts: icon, context menu.
    void FinishTemplate();

    // Stops the start-up search and waits for it. A derived dialog whose members the search
    // uses calls this first thing in its destructor: by the time ~MainDialog runs they are gone.
    void JoinSearch();

    // The system menu from the keyboard (Menu key, Shift+F10), at the focused control.
    void OpenSystemMenuFromKeyboard();

    const ProgramConfig& m_config;
    QIcon m_hIcon;

  private:
    void OnSearchFinished();

    ProgressInfo m_searchProgress;
    int m_pendingResult = -1;
    JobRunner m_worker{QtGuiSide(this)};
};

}  // namespace shell
