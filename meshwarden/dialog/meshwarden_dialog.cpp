#include "meshwarden/dialog/meshwarden_dialog.h"

#include "meshwarden/dialog/ftp_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "meshwarden/device/same_device.h"
#include "meshwarden/dialog/program_config.h"
#include "meshwarden/messages.h"
#include "meshwarden/wifi/network_text.h"
#include "shell/device/device_choice.h"
#include "shell/qt/device_chooser.h"
#include "shell/qt/keyboard.h"
#include "shell/qt/message_box.h"
#include "shell/qt/qstring.h"
#include "shell/qt/qt_locale.h"
#include "shell/qt/status_text.h"
#include "shell/settings/settings.h"
#include "shell/text/trim.h"
#include "ui_meshwarden_102.h"
#include "ui_meshwarden_103.h"

// The icon lives in this static library; its resources register only when asked to.
static void InitIconResource() {
    Q_INIT_RESOURCE(meshwarden);
}

namespace meshwarden {

using shell::FindControl;

namespace {

constexpr int kIdGroup = 1055;
constexpr int kIdMode = 1036;
constexpr int kIdShowPass = 1032;
constexpr int kIdProfile = 1010;
// How often an idle dialog asks the driver whether the device is still there.
constexpr int kDeviceWatchMs = 100;
// U+25CF BLACK CIRCLE as the mask character.
const QString kMaskStyle = QStringLiteral("lineedit-password-character: 9679");

QString Msg(WifiMessage message) {
    return shell::Pick(MessageOf(message));
}

}  // namespace

CMeshwardenDlg::CMeshwardenDlg(int templateId, const DialogOptions& options)
    : shell::MainDialog(ConfiguratorConfig()),
      m_ownLink(options.channel == nullptr ? std::make_unique<LinkChannel>() : nullptr),
      m_link(options.channel != nullptr ? *options.channel : *m_ownLink),
      m_bSearchOnInit(options.searchOnInit) {
    InitIconResource();
    m_ops = std::make_unique<WifiOperations>(m_link, *this);
    // Told to stop when the dialog goes: the operation ends at its next read of the module.
    m_ops->m_stop = [this] { return m_opWorker.StopRequested(); };
    shell::SetUILanguage(templateId == 103 ? shell::kLanguageCroatian : shell::kLanguageEnglish);
    // The driver takes a device as it loads: with several attached, the technician names it
    // first. Without a choice the program takes none and closes.
    m_bDeviceRefused = m_link.m_pLink == nullptr && !shell::ChooseDeviceBeforeLoading(nullptr);
    if (!m_bDeviceRefused) {
        m_link.Bind(options.linkDriver);
    }
    // Each dialog searches for the device afresh; what it knows of the module stays.
    m_link.m_bConnected = false;
    if (templateId == 103) {
        Ui::CMeshwardenDlg103().setupUi(this);
    } else {
        Ui::CMeshwardenDlg102().setupUi(this);
    }
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    FinishTemplate();
    // The dialog opens at the first control in tab order, as a Windows dialog does.
    FindControl(this, kIdNetworks)->setFocus();
    connect(FindControl<QPushButton>(this, kIdScan), &QPushButton::clicked, this,
            &CMeshwardenDlg::OnScan);
    connect(FindControl<QPushButton>(this, kIdExit), &QPushButton::clicked, this,
            &CMeshwardenDlg::OnExit);
    connect(FindControl<QPushButton>(this, kIdSave), &QPushButton::clicked, this,
            &CMeshwardenDlg::OnSave);
    connect(FindControl<QListWidget>(this, kIdNetworks), &QListWidget::itemDoubleClicked, this,
            &CMeshwardenDlg::OnNetworkDblClk);
    shell::RunOnEnter(FindControl<QListWidget>(this, kIdNetworks), [this] { OnNetworkDblClk(); });
    connect(FindControl<QPushButton>(this, kIdTestWifi), &QPushButton::clicked, this,
            &CMeshwardenDlg::OnTestWiFi);
    connect(FindControl<QLineEdit>(this, kIdSsid), &QLineEdit::textChanged, this,
            &CMeshwardenDlg::OnSsidChange);
    connect(FindControl<QLineEdit>(this, kIdPhrase), &QLineEdit::textChanged, this,
            &CMeshwardenDlg::OnPhraseChange);
    {
        // The desktop's "reveal" icon where its theme has one; a plain glyph on a desktop
        // without an icon theme (a virtual X server), which would otherwise leave a blank square.
        auto* show = FindControl<QPushButton>(this, kIdShowPass);
        const QIcon reveal = QIcon::fromTheme(QStringLiteral("view-reveal-symbolic"),
                                              QIcon::fromTheme(QStringLiteral("view-visible")));
        if (reveal.isNull()) {
            show->setText(QStringLiteral("*"));
        } else {
            show->setIcon(reveal);
        }
        show->setToolTip(show->accessibleName());
        connect(show, &QPushButton::clicked, this, &CMeshwardenDlg::OnShowPassChars);
    }
    connect(FindControl<QComboBox>(this, kIdMode), &QComboBox::currentIndexChanged, this,
            &CMeshwardenDlg::OnModeChange);
    // Ctrl+C is seen whichever control has the focus, and still reaches it.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    m_deviceWatch = new QTimer(this);
    connect(m_deviceWatch, &QTimer::timeout, this, &CMeshwardenDlg::WatchDevice);
    m_deviceWatch->start(kDeviceWatchMs);
}

std::u16string CMeshwardenDlg::LabelText(int controlId, std::u16string_view text) {
    if (controlId != kIdStatus) {
        return std::u16string(text);
    }
    return shell::WithDeviceLine(text, shell::PickText(MessageOf(WifiMessage::DeviceConnected)),
                                 AttachedDeviceName(m_link));
}

void CMeshwardenDlg::WatchDevice() {
    if (!m_link.m_module.m_bDirectMode || Busy()) {
        return;
    }
    // Not while the update panel's reader holds the channel: it is mid-conversation.
    if (const LinkChannel::Hold hold = m_link.TryAcquire()) {
        m_link.CheckDevice();
    }
}

CMeshwardenDlg::~CMeshwardenDlg() {
    // The search and the operations use m_link: both end before the members go.
    JoinSearch();
    m_opWorker.Join();
    DestroyFtpPanel();
    shell::StopProgress(m_opProgress, m_config);
}

void CMeshwardenDlg::DestroyFtpPanel() {
    // The panel's destructor stops its settings reader and waits for it.
    delete m_pFtpDlg;
    m_pFtpDlg = nullptr;
}

void CMeshwardenDlg::showEvent(QShowEvent* event) {
    shell::MainDialog::showEvent(event);
    // Once, when the dialog is placed, so the search's progress window can sit over it.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
}

void CMeshwardenDlg::OnInitDialog() {
    if (m_bDeviceRefused) {
        QTimer::singleShot(0, this, [this] { OnExit(); });
        return;
    }
    m_bAdvancedMode = shell::GetProfileInt(QStringLiteral("AdvancedMode"), 0);
    // Masked unless the user chose to show the passphrase.
    const bool masked = shell::GetProfileInt(QStringLiteral("ShowPassChars"), 1) > 0;
    FindControl<QPushButton>(this, kIdShowPass)->setChecked(masked);
    auto* phrase = FindControl<QLineEdit>(this, kIdPhrase);
    phrase->setStyleSheet(kMaskStyle);
    phrase->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);

    QFont listFont(QStringLiteral("Courier New"), 8);
    listFont.setStyleHint(QFont::Monospace);
    FindControl<QListWidget>(this, kIdNetworks)->setFont(listFont);

    auto* profile = FindControl<QComboBox>(this, kIdProfile);
    profile->clear();
    profile->addItem(Msg(WifiMessage::Default));
    profile->setCurrentIndex(0);

    auto* selector = FindControl<QComboBox>(this, kIdMode);
    {
        const QSignalBlocker quiet(selector);
        selector->clear();
        selector->addItem(Msg(WifiMessage::Scan), MODE_SCAN);
        selector->addItem(Msg(WifiMessage::Update), MODE_UPDATE);
        selector->addItem(Msg(WifiMessage::Command), MODE_COMMAND);
        selector->setCurrentIndex(0);
    }
    selector->setVisible(m_bAdvancedMode == 1);
    FindControl(this, kIdCommand)->hide();
    FindControl(this, kIdTestWifi)->setEnabled(false);
    FindControl<QLineEdit>(this, kIdSsid)->setMaxLength(128);
    phrase->setMaxLength(64);

    FindControl<QLabel>(this, kIdStatus)->clear();
    FindControl<QLabel>(this, kIdWepKey)->clear();
    SetAuthModeText(u"");
    if (m_bSearchOnInit) {
        StartDeviceSearch([this](const std::function<bool()>& stop) {
            m_link.DeviceSearch(static_cast<WifiUi&>(*this), stop);
        });
    }
}

void CMeshwardenDlg::SetAuthModeText(std::u16string_view mode) {
    FindControl<QLabel>(this, kIdAuthMode)->setText(shell::ToQString(AuthModeText(mode)));
}

std::unique_ptr<QMenu> CMeshwardenDlg::BuildContextMenu() {
    std::unique_ptr<QMenu> menu = BuildSystemMenu();
    AddServiceRecordEntry(*menu);
    QAction* advanced = menu->addAction(Msg(WifiMessage::AdvancedMode));
    advanced->setCheckable(true);
    advanced->setChecked(m_bAdvancedMode == 1);
    connect(advanced, &QAction::toggled, this, &CMeshwardenDlg::SetAdvancedMode);
    return menu;
}

void CMeshwardenDlg::SetAdvancedMode(bool on) {
    m_bAdvancedMode = on ? 1 : 0;
    shell::WriteProfileInt(QStringLiteral("AdvancedMode"), m_bAdvancedMode);
    auto* selector = FindControl<QComboBox>(this, kIdMode);
    if (!on && selector->currentIndex() != 0) {
        selector->setCurrentIndex(0);  // back to Scan
    }
    selector->setVisible(on);
}

void CMeshwardenDlg::RunOperation(std::function<bool()> job) {
    auto restart = std::make_shared<bool>(false);
    m_opWorker.Start(
        [this, job = std::move(job), restart] {
            m_opThread = std::this_thread::get_id();
            *restart = job();
            m_opThread = std::thread::id();
        },
        [this, restart] {
            m_opWorker.Join();
            shell::StopProgress(m_opProgress, m_config);
            if (*restart) {
                m_bRestart = true;
                EndDialog(shell::IDCANCEL);
            }
        });
}

void CMeshwardenDlg::OnScan() {
    if (Busy()) {
        return;
    }
    const int mode = m_nMode;
    const std::u16string command =
        shell::FromQString(FindControl<QLineEdit>(this, kIdCommand)->text());
    m_ops->m_update = nullptr;
    if (mode == MODE_UPDATE && m_pFtpDlg != nullptr) {
        // The fields are read here, on the GUI thread; the panel stays while the operation runs.
        CFtpDlg* panel = m_pFtpDlg;
        const UpdateFields fields = panel->CollectFields();
        m_ops->m_update = [this, panel, fields](std::u16string_view& message,
                                                std::u16string& detail) {
            const std::string before = m_link.m_module.ModuleVersion();
            const bool ok = panel->UpdateFirmware(fields, message, detail);
            RecordUpdateRow(fields, before, ok, message);
            return ok;
        };
    }
    RunOperation([this, mode, command] {
        if (mode == MODE_UPDATE) {
            return m_ops->OnUpdate();
        }
        return mode == MODE_COMMAND ? m_ops->OnConsoleCommand(command) : m_ops->OnScan();
    });
}

void CMeshwardenDlg::OnSave() {
    if (!Busy()) {
        RunOperation([this, network = NetworkFromFields()] {
            m_lastOpError.clear();
            RecordNetworkRow(record::kOperationWifiSave, m_ops->OnSave(network));
            return false;
        });
    }
}

void CMeshwardenDlg::OnTestWiFi() {
    if (!Busy()) {
        RunOperation([this, network = NetworkFromFields()] {
            m_lastOpError.clear();
            RecordNetworkRow(record::kOperationWifiTest, m_ops->OnTestWiFi(network));
            return false;
        });
    }
}

void CMeshwardenDlg::OnNetworkDblClk() {
    SetAuthModeText(u"");
    auto* list = FindControl<QListWidget>(this, kIdNetworks);
    QListWidgetItem* item = list->currentItem();
    const std::u16string text = item != nullptr ? shell::FromQString(item->text()) : u"";
    if (list->count() > 0 && !text.empty() && m_nMode == MODE_SCAN && !shell::Trim(text).empty()) {
        const NetworkChoice choice = ParseNetworkLine(shell::Trim(text));
        FindControl<QLineEdit>(this, kIdSsid)->setText(shell::ToQString(choice.ssid));
        SetAuthModeText(choice.security);
    }
    OnPhraseChange();
}

void CMeshwardenDlg::OnSsidChange() {
    FindControl(this, kIdTestWifi)
        ->setEnabled(!FindControl<QLineEdit>(this, kIdSsid)->text().isEmpty());
}

void CMeshwardenDlg::OnPhraseChange() {
    const std::u16string phrase =
        shell::FromQString(FindControl<QLineEdit>(this, kIdPhrase)->text());
    const std::u16string mode = shell::FromQString(FindControl<QLabel>(this, kIdAuthMode)->text());
    auto* key = FindControl<QLabel>(this, kIdWepKey);
    key->setText(IsWepAuthMode(mode) && !phrase.empty() ? shell::ToQString(DeriveWepKey(phrase))
                                                        : QString());
}

void CMeshwardenDlg::OnShowPassChars() {
    const bool checked = FindControl<QPushButton>(this, kIdShowPass)->isChecked();
    shell::WriteProfileInt(QStringLiteral("ShowPassChars"), checked ? 1 : 0);
    auto* phrase = FindControl<QLineEdit>(this, kIdPhrase);
    phrase->setEchoMode(checked ? QLineEdit::Password : QLineEdit::Normal);
    phrase->setFocus();
}

void CMeshwardenDlg::OnModeChange() {
    auto* group = FindControl<QGroupBox>(this, kIdGroup);
    auto* scan = FindControl<QPushButton>(this, kIdScan);
    if (m_strGroupCaption.isEmpty()) {
        m_strGroupCaption = group->title();
    }
    DestroyFtpPanel();
    if (m_strScanCaption.isEmpty()) {
        m_strScanCaption = scan->text();
    }
    auto* list = FindControl<QListWidget>(this, kIdNetworks);
    list->show();
    FindControl(this, kIdCommand)->hide();
    const int old = m_nMode;
    m_nMode = FindControl<QComboBox>(this, kIdMode)->currentData().toInt();
    if (m_nMode == MODE_UPDATE) {
        group->setTitle(Msg(WifiMessage::Update));
        scan->setText(Msg(WifiMessage::Update));
        FindControl(this, kIdSave)->setEnabled(false);
        list->hide();
        m_pFtpDlg = new CFtpDlg(this);
        m_pFtpDlg->setGeometry(list->geometry());
        m_pFtpDlg->show();
        // The panel stands where the list stood, in the tab order too.
        shell::PlaceInTabOrderAfter(list, m_pFtpDlg);
        FindControl(this, kIdMode)->setFocus();
    } else if (m_nMode == MODE_COMMAND) {
        group->setTitle(Msg(WifiMessage::Command));
        scan->setText(Msg(WifiMessage::Execute));
        FindControl<QLineEdit>(this, kIdSsid)->clear();
        FindControl<QLineEdit>(this, kIdPhrase)->clear();
        FindControl(this, kIdSave)->setEnabled(false);
        FindControl(this, kIdCommand)->show();
    } else {
        group->setTitle(m_strGroupCaption);
        if (!m_strScanCaption.isEmpty()) {
            scan->setText(m_strScanCaption);
        }
        FindControl(this, kIdSave)->setEnabled(true);
    }
    if (m_nMode != old) {
        list->clear();
    }
    // The list holds what the group box says: networks, or the console's replies.
    list->setAccessibleName(group->title());
}

void CMeshwardenDlg::OnExit() {
    if (Busy()) {
        return;  // Exit is disabled while an operation runs; Escape and the close box too
    }
    // The update panel's reader may be opening direct mode right now: it stops at its next
    // read and is joined, and whatever it opened is closed below. (Escape may come from inside
    // the panel, so the panel itself stays until the dialog goes.)
    if (m_pFtpDlg != nullptr) {
        m_pFtpDlg->StopReader();
    }
    const LinkChannel::Hold hold = m_link.TryAcquire();
    if (hold && !m_link.DirectMode().Close()) {
        const std::u16string_view failed =
            shell::PickText(MessageOf(WifiMessage::CloseDirectFailed));
        SetText(kIdStatus, std::u16string(failed) + u" " +
                               std::u16string(shell::PickText(kMayStillBeInDirectMode)));
        shell::ShowErrorMessage(failed);
        // With the device still there the dialog stays once, so the status line says what is
        // left and Exit can try again; the next Exit ends it all the same.
        if (m_link.CheckDevice() && !m_closeFailedOnce) {
            m_closeFailedOnce = true;
            return;
        }
    }
    EndDialog(shell::IDCANCEL);
}

}  // namespace meshwarden
