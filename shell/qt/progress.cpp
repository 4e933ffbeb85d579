#include "shell/qt/progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "shell/qt/dialog_fonts.h"
#include "shell/qt/main_dialog.h"
#include "shell/qt/qstring.h"
#include "ui_progress_window.h"

namespace shell {
namespace {

constexpr int kPollMs = 40;

bool OnGuiThread() {
    return QThread::currentThread() == qApp->thread();
}

void ShowWindow(const ProgressInfo& snapshot, const ProgramConfig& config) {
    auto* window = new ProgressWindow(snapshot, config);
    window->ShowOverOwner();
    ProgressWindow::CloseSignalled();  // an event set before the show closes it at once
}

}  // namespace

void SetCaption(ProgressInfo& info, std::u16string_view caption) {
    const std::size_t n = std::min(caption.size(), kCaptionUnits - 1);
    std::copy_n(caption.data(), n, info.szCaption);
    info.szCaption[n] = u'\0';
}

void StartProgress(ProgressInfo& info, const ProgramConfig& config) {
    if (info.hEvent || info.hThread) {
        StopProgress(info, config);
    }
    info.hEvent = std::make_shared<platform::Event>(platform::Event::ResetMode::Manual, false);
    info.hThread = std::make_shared<platform::Event>(platform::Event::ResetMode::Manual, false);
    // The window takes what it needs now, so the record may go away before the window does.
    ProgressInfo snapshot;
    snapshot.hEvent = info.hEvent;
    snapshot.hThread = info.hThread;
    snapshot.pOwner = info.pOwner;
    snapshot.bModal = info.bModal;
    std::copy(std::begin(info.szCaption), std::end(info.szCaption), snapshot.szCaption);
    if (OnGuiThread()) {
        ShowWindow(snapshot, config);
    } else {
        QMetaObject::invokeMethod(
            qApp, [snapshot, &config] { ShowWindow(snapshot, config); }, Qt::QueuedConnection);
    }
}

void CloseProgress(ProgressInfo& info, const ProgramConfig& config) {
    if (info.hEvent) {
        info.hEvent->Set();
    }
    if (!info.hThread) {
        return;
    }
    if (OnGuiThread()) {
        ProgressWindow::CloseSignalled();
    } else {
        info.hThread->Wait(config.progressWaitMs);
    }
}

void StopProgress(ProgressInfo& info, const ProgramConfig& config) {
    CloseProgress(info, config);
    info.hThread.reset();
    info.hEvent.reset();
}

// The owner is the window's parent, so a window manager keeps it above the owner (transient
// for it) and the window goes when the owner does.
ProgressWindow::ProgressWindow(const ProgressInfo& info, const ProgramConfig& config)
    : QDialog(info.pOwner.data(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowDoesNotAcceptFocus),
      m_closeEvent(info.hEvent),
      m_gone(info.hThread),
      m_owner(info.pOwner),
      m_offsetY(config.progressOffsetY),
      m_timer(new QTimer(this)) {
    InstallDialogFonts();
    Ui::ProgressWindow ui;
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Typing into the dialog goes on while the window is up.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(config.progressSize);
    ui.bar->setObjectName(ControlName(config.progressBarId));
    ui.bar->setGeometry(config.progressBar);
    ui.bar->setRange(0, 0);  // marquee
    if (info.bModal) {
        setWindowModality(Qt::ApplicationModal);
    }
    const std::u16string_view caption(info.szCaption);
    if (!caption.empty()) {
        setWindowTitle(ToQString(caption));
    }
    if (m_owner) {
        PlaceOverOwner();
        // Shown from the owner's showEvent the owner is not placed yet; its move follows.
        m_owner->installEventFilter(this);
    }
    connect(m_timer, &QTimer::timeout, this, &ProgressWindow::Poll);
    m_timer->start(kPollMs);
}

void ProgressWindow::PlaceOverOwner() {
    const QRect owner = m_owner->frameGeometry();
    move(owner.left() + owner.width() / 6, owner.top() + owner.height() / 2 + m_offsetY);
}

void ProgressWindow::ShowOverOwner() {
    QWindow* owner = m_owner ? m_owner->windowHandle() : nullptr;
    if (owner != nullptr && !owner->isVisible()) {
        owner->installEventFilter(this);
        return;
    }
    show();
}

bool ProgressWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        PlaceOverOwner();
    }
    if (event->type() == QEvent::Expose && m_owner && watched == m_owner->windowHandle() &&
        m_owner->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        if (!m_closeEvent || !m_closeEvent->IsSet()) {
            PlaceOverOwner();
            show();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
}

ProgressWindow::~ProgressWindow() {
    if (m_gone) {
        m_gone->Set();
    }
}

void ProgressWindow::Poll() {
    if (!m_closeEvent || m_closeEvent->IsSet()) {
        m_timer->stop();
        hide();
        if (m_gone) {
            m_gone->Set();
        }
        deleteLater();
    }
}

void ProgressWindow::CloseSignalled() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<ProgressWindow*>(widget)) {
            window->Poll();
        }
    }
}

}  // namespace shell
