#include "shell/qt/main_dialog.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>

#include "shell/qt/about_dialog.h"
#include "shell/qt/dialog_fonts.h"
#include "shell/qt/lang_dialog.h"
#include "shell/qt/message_box.h"
#include "shell/qt/qstring.h"
#include "shell/qt/status_text.h"
#include "shell/settings/settings.h"

namespace shell {

QString ControlName(int id) {
    return QStringLiteral("ctl_%1").arg(id);
}

MainDialog::MainDialog(const ProgramConfig& config)
    : QDialog(nullptr), m_config(config), m_hIcon(config.iconPath) {
    InstallDialogFonts();
    // Before the focused control sees the key, so edit fields do not keep it to themselves.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &MainDialog::OpenSystemMenuFromKeyboard);
    }
}

MainDialog::~MainDialog() {
    JoinSearch();
}

void MainDialog::JoinSearch() {
    m_worker.Join();
    StopProgress(m_searchProgress, m_config);
}

void MainDialog::OpenSystemMenuFromKeyboard() {
    const QWidget* anchor = focusWidget() != nullptr ? focusWidget() : this;
    BuildContextMenu()->exec(anchor->mapToGlobal(anchor->rect().center()));
}

void MainDialog::FinishTemplate() {
    setWindowIcon(m_hIcon);
}

std::unique_ptr<QMenu> MainDialog::BuildSystemMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const struct {
        const MessagePair& text;
        int command;
    } entries[] = {{m_config.aboutMenu, ID_SYS_ABOUT}, {m_config.selectLanguage, ID_SYS_LANGUAGE}};
    for (const auto& entry : entries) {
        const QString text = Pick(entry.text);
        if (text.isEmpty()) {
            continue;
        }
        const int command = entry.command;
        connect(menu->addAction(text), &QAction::triggered, this,
                [this, command] { OnSysCommand(command); });
    }
    return menu;
}

std::unique_ptr<QMenu> MainDialog::BuildContextMenu() {
    return BuildSystemMenu();
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
    BuildContextMenu()->exec(event->globalPos());
}

void MainDialog::OnSysCommand(int command) {
    QWidget* owner = m_config.subDialogsOwned ? this : nullptr;
    switch (command & 0xFFF0) {
        case ID_SYS_ABOUT: {
            CAboutDlg about(g_wLanguage == kLanguageCroatian ? 101 : 100, m_config, owner);
            about.exec();
            break;
        }
        case ID_SYS_LANGUAGE: {
            const uint16_t current = ReadLanguage();
            CLangDlg dialog(owner);
            dialog.m_nLang = current;
            const bool ok = dialog.exec() == QDialog::Accepted;
            const uint16_t chosen =
                ok && dialog.m_nLang == kLanguageCroatian ? kLanguageCroatian : kLanguageEnglish;
            WriteProfileInt(QStringLiteral("Lang"), chosen);
            if (chosen != current) {
                m_bRestart = true;
                EndDialog(IDCANCEL);
            }
            break;
        }
        default:
            break;
    }
}

void MainDialog::reject() {
    OnExit();
}

void MainDialog::OnExit() {
    EndDialog(IDCANCEL);
}

void MainDialog::EndDialog(int result) {
    if (m_worker.Running()) {
        m_pendingResult = result;
        m_worker.RequestStop();
        return;
    }
    done(result);
}

bool MainDialog::StartDeviceSearch(std::function<void(const std::function<bool()>& stop)> search) {
    m_searchProgress.pOwner = this;
    m_searchProgress.bModal = false;
    SetCaption(m_searchProgress, PickText(m_config.searching));
    StartProgress(m_searchProgress, m_config);
    const bool started = m_worker.Start(
        [this, search = std::move(search)] { search([this] { return m_worker.StopRequested(); }); },
        [this] { OnSearchFinished(); });
    if (!started) {
        StopProgress(m_searchProgress, m_config);
    }
    return started;
}

void MainDialog::OnSearchFinished() {
    // The search has returned; its thread is reaped by the next start or the destructor. A join
    // here could stop a job started since.
    StopProgress(m_searchProgress, m_config);
    if (m_pendingResult >= 0) {
        done(m_pendingResult);
    }
}

void MainDialog::RunOnGui(const std::function<void()>& fn) {
    m_worker.CallOnGui(fn);
}

bool MainDialog::IsEnabled(int controlId) {
    bool enabled = false;
    RunOnGui([&] {
        if (QWidget* control = FindControl(this, controlId)) {
            enabled = control->isEnabled();
        }
    });
    return enabled;
}

void MainDialog::SetEnabled(int controlId, bool enabled) {
    RunOnGui([&] {
        if (QWidget* control = FindControl(this, controlId)) {
            control->setEnabled(enabled);
        }
    });
}

void MainDialog::SetText(int controlId, std::u16string_view text) {
    RunOnGui([&] {
        QWidget* control = FindControl(this, controlId);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            SetLabelText(label, ToQString(LabelText(controlId, text)));
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(ToQString(text));
        } else if (control != nullptr) {
            control->setProperty("text", ToQString(text));
        }
    });
}

void MainDialog::CloseProgress() {
    shell::CloseProgress(m_searchProgress, m_config);
}

}  // namespace shell
