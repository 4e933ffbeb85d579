/*
 * Builds the main dialog for one of two languages and drives it from construction to exit. The
 * constructor sets the language, binds the link driver and creates the controls; the first show
 * event then fills them from the saved settings and may start the device search. Exit ends an open
 * pass-through before the dialog closes.
 */
#include "meshwarden/meshwarden_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "meshwarden/messages.h"
#include "meshwarden/program_config.h"
#include "shell/interface_language.h"
#include "shell/message_box.h"
#include "shell/qt_text.h"
#include "shell/settings.h"
#include "ui_meshwarden_102.h"
#include "ui_meshwarden_103.h"

// The icon lives in this static library; its resources register only when asked to.
static void InitIconResource() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside
    // meshwarden.
    Q_INIT_RESOURCE(meshwarden);
}

namespace meshwarden {

using shell::FindControl;

CMeshwardenDlg::CMeshwardenDlg(int templateId, const DialogOptions& options)
    : shell::MainDialog(templateId, ConfiguratorConfig()), m_bSearchOnInit(options.searchOnInit) {
    InitIconResource();
    // Template 103 selects Croatian and any other id English, the same split as the layout choice
    // below.
    shell::SetUILanguage(templateId == 103 ? shell::kLanguageCroatian : shell::kLanguageEnglish);
    m_link.Bind(options.linkDriver);
    if (templateId == 103) {
        Ui::CMeshwardenDlg103().setupUi(this);
    } else {
        Ui::CMeshwardenDlg102().setupUi(this);
    }
    // Changing the flags of a visible window hides it, so they are set here, before the first
    // show.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    FinishTemplate();
    connect(FindControl<QPushButton>(this, kIdExit), &QPushButton::clicked, this,
            &CMeshwardenDlg::OnExit);
}

void CMeshwardenDlg::showEvent(QShowEvent* event) {
    shell::MainDialog::showEvent(event);
    // Once, when the dialog is placed, so the search's progress window can sit over it.
    if (!m_bInitDone) {
        // Set before the call, so a show event that arrives while OnInitDialog runs does not start
        // it again.
        m_bInitDone = true;
        OnInitDialog();
    }
}

void CMeshwardenDlg::OnInitDialog() {
    m_bAdvancedMode = shell::GetProfileInt(QStringLiteral("AdvancedMode"), 0);
    // A stored value above 0 masks the passphrase and checks button 1032; 0, also the default,
    // shows it in plain text.
    const bool masked = shell::GetProfileInt(QStringLiteral("ShowPassChars"), 0) > 0;
    FindControl<QPushButton>(this, 1032)->setChecked(masked);
    auto* phrase = FindControl<QLineEdit>(this, 1003);
    phrase->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);

    QFont listFont(QStringLiteral("Courier New"), 8);
    listFont.setStyleHint(QFont::Monospace);
    FindControl<QListWidget>(this, 1024)->setFont(listFont);

    auto* profile = FindControl<QComboBox>(this, 1010);
    profile->clear();
    profile->addItem(shell::Pick(MessageOf(WifiMessage::Default)));
    profile->setCurrentIndex(0);

    FindControl(this, 1036)->hide();
    FindControl(this, 1039)->hide();
    FindControl(this, 1029)->setEnabled(false);
    FindControl<QLineEdit>(this, 1002)->setMaxLength(128);
    phrase->setMaxLength(64);

    FindControl<QLabel>(this, kIdStatus)->clear();
    FindControl<QLabel>(this, 1031)->clear();
    SetAuthModeText(u"");
    if (m_bSearchOnInit) {
        // Started last, because the search writes its result to kIdStatus and the clearing above
        // would otherwise wipe it.
        StartDeviceSearch(
            [this](const std::function<bool()>& stop) { m_link.DeviceSearch(*this, stop); });
    }
}

void CMeshwardenDlg::SetAuthModeText(std::u16string_view mode) {
    // An empty mode shows as "n/a", which in English gives "Auth. Mode:   n/a".
    const QString shown = mode.empty() ? QStringLiteral("n/a") : shell::ToQString(mode);
    FindControl<QLabel>(this, 1030)
        ->setText(shell::Pick(MessageOf(WifiMessage::AuthMode)) + QStringLiteral("   ") + shown);
}

void CMeshwardenDlg::OnExit() {
    if (m_link.m_bDirectMode) {
        if (m_link.LeaveDirectMode()) {
            // Cleared only once the quit bytes went out. A failed write shows an error, but the
            // dialog closes all the same.
            m_link.m_bDirectMode = false;
        } else {
            shell::ShowErrorMessage(shell::PickText(MessageOf(WifiMessage::CloseDirectFailed)));
        }
    }
    EndDialog(shell::IDCANCEL);
}

}  // namespace meshwarden
