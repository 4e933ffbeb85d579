/*
 * Builds the loader's main window in one of two languages and starts the device search from it.
 * The constructor prepares crypto, the device library and the controls; the first show event then
 * sets up the fields and hands the search to m_link. The search reports back through the dialog
 * itself, which is its user interface.
 */
#include "quillmount/quillmount_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "quillmount/crypto_init.h"
#include "quillmount/program_config.h"
#include "shell/interface_language.h"
#include "shell/message_box.h"
#include "ui_quillmount_102.h"
#include "ui_quillmount_103.h"

// The icon lives in this static library; its resources register only when asked to.
static void InitIconResource() {
    // Q_INIT_RESOURCE must not be used inside a namespace, hence this static function outside
    // quillmount.
    Q_INIT_RESOURCE(quillmount);
}

namespace quillmount {

using shell::FindControl;

CQuillmountDlg::CQuillmountDlg(int templateId, const DialogOptions& options)
    : shell::MainDialog(templateId, LoaderConfig()), m_bSearchOnInit(options.searchOnInit) {
    InitIconResource();
    InitCrypto();
    // A library that fails to load does not stop the dialog: the search then puts LibraryNotFound
    // into the status field.
    m_link.LoadObxLibrary(options.obxLibrary);
    shell::SetUILanguage(templateId == 103 ? shell::kLanguageCroatian : shell::kLanguageEnglish);
    if (templateId == 103) {
        Ui::CQuillmountDlg103().setupUi(this);
    } else {
        Ui::CQuillmountDlg102().setupUi(this);
    }
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    FinishTemplate();
    connect(FindControl<QPushButton>(this, kIdExit), &QPushButton::clicked, this,
            &CQuillmountDlg::OnExit);
}

void CQuillmountDlg::showEvent(QShowEvent* event) {
    shell::MainDialog::showEvent(event);
    // Once, when the dialog is placed, so the search's progress window can sit over it.
    if (!m_bInitDone) {
        // Set before the call, so a further show event during OnInitDialog cannot start a second
        // search.
        m_bInitDone = true;
        OnInitDialog();
    }
}

void CQuillmountDlg::OnInitDialog() {
    auto* oib = FindControl<QLineEdit>(this, 1009);
    oib->setMaxLength(11);
    oib->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), oib));
    oib->clear();
    auto* password = FindControl<QLineEdit>(this, 1006);
    password->setEnabled(false);
    password->setMaxLength(40);
    password->clear();
    auto* url = FindControl<QLineEdit>(this, 1008);
    url->setMaxLength(1024);
    url->clear();
    FindControl<QLabel>(this, kIdStatus)->clear();
    if (m_bSearchOnInit) {
        StartDeviceSearch(
            [this](const std::function<bool()>& stop) { m_link.DeviceSearch(*this, stop); });
    }
}

void CQuillmountDlg::ShowError(const shell::MessagePair& message) {
    // The box is opened through RunOnGui because the search runs on a worker; message is captured
    // by reference and must outlive the call.
    RunOnGui([&] { shell::ShowLoaderError(message); });
}

}  // namespace quillmount
