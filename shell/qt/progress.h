#pragma once
// The progress window of long operations: a marquee bar under a one-line caption, placed over the
// owner dialog. The operation and the window meet only through the record's close event, so the
// operation may run on any thread while the window lives on the GUI thread.

#include <QDialog>
#include <QPointer>
#include <memory>
#include <string_view>

#include "platform/event.h"
#include "shell/qt/program_config.h"

class QTimer;

namespace shell {

inline constexpr std::size_t kCaptionUnits = 128;

struct ProgressInfo {
    // Set when the window has gone from the screen; null when no window was started.
    std::shared_ptr<platform::Event> hThread;
    // Manual reset; set means: close the window now. Null when none.
    std::shared_ptr<platform::Event> hEvent;
    QPointer<QWidget> pOwner;
    char16_t szCaption[kCaptionUnits] = {};
    // Operations of a handler block the whole program while they run; the start-up search does not.
    bool bModal = true;
};

// Copies the caption, cut to 127 units and terminated.
void SetCaption(ProgressInfo& info, std::u16string_view caption);

// Creates the record's event and puts the window on screen (from the GUI thread at once, from
// any other thread through the GUI thread's queue). A record that still has handles of an earlier
// start is stopped first. `config` must live as long as the window (the programs' are statics).
void StartProgress(ProgressInfo& info, const ProgramConfig& config);

// Signals the window to close and waits, at most the program's limit, until it has gone. The
// record stays valid and may be started again.
void CloseProgress(ProgressInfo& info, const ProgramConfig& config);

// Closes the window and releases the record's handles; harmless when called again.
void StopProgress(ProgressInfo& info, const ProgramConfig& config);

class ProgressWindow : public QDialog {
    Q_OBJECT
  public:
    ProgressWindow(const ProgressInfo& info, const ProgramConfig& config);
    ~ProgressWindow() override;

    // Closes every progress window whose event is set. From the GUI thread, which cannot wait
    // for the windows' own 40 ms poll: before a message box and when stopping there.
    static void CloseSignalled();

    // Shows the window over its owner; an owner that is not on screen yet (the start-up search
    // starts from its showEvent) is waited for, or a window manager would map the owner above it.
    void ShowOverOwner();

  protected:
    // Only the operation closes the window (through the record's event): not Escape, not the
    // window manager's close.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;
    // Keeps the window at its place over the owner when the owner moves or is resized.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Poll();
    void PlaceOverOwner();

    std::shared_ptr<platform::Event> m_closeEvent;
    std::shared_ptr<platform::Event> m_gone;
    QPointer<QWidget> m_owner;
    int m_offsetY;
    QTimer* m_timer;
};

}  // namespace shell
