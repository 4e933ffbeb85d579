/*
 * Runs the loader's main window: it picks the device and loads its library, lets the technician
 * choose certificate files, and hands the work to m_logic. The search, the Save and the look at a
 * changed connection run on their own threads, and m_logic reaches the controls through the small
 * methods at the end, which pass through OnGui. m_bSaving, Searching() and the watch worker keep
 * these jobs from using the device at the same time. The first show event starts the search and
 * the watch, and the destructor ends the threads before the members they use are gone.
 */
#include "quillmount/dialog/quillmount_dialog.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

#include "quillmount/certificates/crypto_init.h"
#include "quillmount/detail_messages.h"
#include "quillmount/dialog/file_dialog.h"
#include "quillmount/dialog/oib_validator.h"
#include "quillmount/dialog/program_config.h"
#include "quillmount/messages.h"
#include "quillmount/store/endpoint_settings.h"
#include "quillmount/device/same_device.h"
#include "quillmount/store/service_record_rows.h"
#include "record/shared/shared_record.h"
#include "shell/device/device_choice.h"
#include "shell/qt/device_chooser.h"
#include "shell/qt/message_box.h"
#include "shell/qt/qstring.h"
#include "shell/qt/qt_locale.h"
#include "shell/qt/status_text.h"
#include "shell/settings/settings.h"
#include "ui_quillmount_102.h"
#include "ui_quillmount_103.h"

// The icon lives in this static library; its resources register only when asked to.
static void InitIconResource() {
    // Qt's macro must be used outside any namespace, which is why this function stands above
    // quillmount.
    Q_INIT_RESOURCE(quillmount);
}

namespace quillmount {

using shell::FindControl;

namespace {

constexpr int kIdListClient = 1002;
constexpr int kIdListRoot = 1004;
constexpr int kIdDeleteClient = 1001;
constexpr int kIdDeleteRoot = 1005;
// With a driver that cannot wait for a change of connection, the timer is the watch: a look is
// one read of its state (connection_watch.cpp).
constexpr int kWatchIntervalMs = 500;

QString Pick(LoaderMessage message) {
    return shell::ToQString(shell::PickText(MessageOf(message)));
}

std::u16string ToU16(const QString& text) {
    // The size is passed explicitly, so the copy does not depend on a terminating zero.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

std::vector<std::filesystem::path> Paths(const QStringList& list) {
    std::vector<std::filesystem::path> paths;
    for (const QString& path : list) {
        // Encoded the way Qt encodes file names for the system, so that names with letters such as
        // "č" still open.
        paths.emplace_back(QFile::encodeName(path).toStdString());
    }
    return paths;
}

}  // namespace

CQuillmountDlg::CQuillmountDlg(int templateId, const DialogOptions& options)
    : shell::MainDialog(LoaderConfig()), m_bSearchOnInit(options.searchOnInit) {
    InitIconResource();
    InitCrypto();
    m_logic.m_endpoints = ReadEndpoints();
    m_logic.m_checkSettings = ReadCheckSettings();
    m_logic.SetDefaultUrl(m_logic.m_endpoints.ProductionUrl());
    // Template 103 is the Croatian form; any other id gives English and form 102 below. The
    // language is set before the device chooser can appear.
    shell::SetUILanguage(templateId == 103 ? shell::kLanguageCroatian : shell::kLanguageEnglish);
    // The library takes a device as it loads: with several attached, the technician names it
    // first. Without a choice the program takes none and closes.
    m_bDeviceRefused = g_hObxLibrary == nullptr && !shell::ChooseDeviceBeforeLoading(nullptr);
    if (!m_bDeviceRefused) {
        m_link.LoadObxLibrary(options.obxLibrary);
    }
    if (templateId == 103) {
        Ui::CQuillmountDlg103().setupUi(this);
    } else {
        Ui::CQuillmountDlg102().setupUi(this);
    }
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    FinishTemplate();
    // The dialog opens at the first control in tab order, as a Windows dialog does.
    FindControl(this, kIdOib)->setFocus();
    auto button = [this](int id) { return FindControl<QPushButton>(this, id); };
    // A button that is not checkable ignores setChecked and reports itself unchecked, so IsChecked
    // and SetChecked depend on this for the mode button.
    button(kIdModeButton)->setCheckable(true);
    connect(button(kIdExit), &QPushButton::clicked, this, &CQuillmountDlg::OnExit);
    connect(button(kIdSave), &QPushButton::clicked, this, &CQuillmountDlg::OnSave);
    connect(button(kIdAddClient), &QPushButton::clicked, this, &CQuillmountDlg::OnAddClientCert);
    connect(button(kIdDeleteClient), &QPushButton::clicked, this,
            &CQuillmountDlg::OnDeleteClientCert);
    connect(button(kIdAddRoot), &QPushButton::clicked, this, &CQuillmountDlg::OnAddRootCert);
    connect(button(kIdDeleteRoot), &QPushButton::clicked, this, &CQuillmountDlg::OnDeleteRootCert);
    // Qt sends clicked for a press by the user but not for setChecked, so m_logic can set the
    // button through SetChecked without coming back here.
    connect(button(kIdModeButton), &QPushButton::clicked, this,
            [this] { m_logic.OnProductionToggle(); });
    // Created here but started in OnInitDialog, after StartConnectionWaiter has had its chance to
    // lengthen the interval from 500 to 5000 ms.
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(kWatchIntervalMs);
    connect(m_watchTimer, &QTimer::timeout, this, &CQuillmountDlg::OnWatchTick);
}

CQuillmountDlg::~CQuillmountDlg() {
    // The search and the save use m_link: both end before the members go.
    JoinSearch();
    m_watchTimer->stop();
    // The stop request must come before the wake. A waiter woken first could find no request, go
    // back into the driver and hold up the Join until its wait runs out.
    m_waiter.RequestStop();
    // Null when the library was not loaded or lacks this export; StartConnectionWaiter starts no
    // waiter in that case.
    if (m_link.m_pfnWakeWaiters != nullptr) {
        m_link.m_pfnWakeWaiters();
    }
    // The waiter ends before the watch worker, since it is the one that asks for OnWatchTick,
    // which starts that worker.
    m_waiter.Join();
    m_watchWorker.Join();
    m_saveWorker.Join();
    shell::StopProgress(m_saveProgress, LoaderConfig());
}

void CQuillmountDlg::showEvent(QShowEvent* event) {
    shell::MainDialog::showEvent(event);
    // Once, when the dialog is placed, so the search's progress window can sit over it.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
}

void CQuillmountDlg::OnInitDialog() {
    if (m_bDeviceRefused) {
        // Closing waits for the event loop, so that the show event in progress can finish first.
        QTimer::singleShot(0, this, [this] { OnExit(); });
        return;
    }
    m_logic.ModeSetUp();
    auto* oib = FindControl<QLineEdit>(this, kIdOib);
    // At most 11 digits, enforced by the validator: a limit of 11 on the field would cut a
    // pasted " 12345678903 " before the validator could drop its blanks.
    oib->setMaxLength(kOibFieldMaxLength);
    oib->setValidator(new OibValidator(oib));
    oib->clear();
    auto* password = FindControl<QLineEdit>(this, kIdPassword);
    // The password belongs to a client file: OnAddClientCert enables the field, and
    // OnDeleteClientCert empties and disables it again.
    password->setEnabled(false);
    password->setMaxLength(40);
    password->clear();
    auto* url = FindControl<QLineEdit>(this, kIdUrl);
    url->setMaxLength(1024);
    url->clear();
    FindControl<QLabel>(this, kIdStatus)->clear();
    if (m_bSearchOnInit) {
        // Both steps run on the search's thread, so the comparison with the record begins only
        // after the search has ended, and neither blocks the window.
        StartDeviceSearch([this](const std::function<bool()>& stop) {
            m_logic.DeviceSearch(stop);
            ShowDeviceAgainstRecord();
        });
        // A device attached after the search, or unplugged later, shows in the status line.
        StartConnectionWaiter();
        // Ticks that fall into the search do nothing, as OnWatchTick returns while Searching() is
        // true.
        m_watchTimer->start();
    }
}

void CQuillmountDlg::OnExit() {
    if (m_bSaving) {
        return;  // Escape while the save's own boxes are up; Exit itself is disabled
    }
    shell::MainDialog::OnExit();
}

// ---------------------------------------------------------------- Save

void CQuillmountDlg::OnSave() {
    if (m_bSaving || Searching()) {
        return;
    }
    // A look at the connection is over in a moment; while it reads a device that just came,
    // Save is disabled and cannot get here.
    m_watchWorker.Join();
    // Set on the GUI thread before the worker starts. From here until OnSaveFinished, OnExit,
    // OnWatchTick and a second OnSave return at once.
    m_bSaving = true;
    FindControl(this, kIdSave)->setEnabled(false);
    FindControl(this, kIdExit)->setEnabled(false);
    m_saveProgress.pOwner = this;
    m_saveProgress.bModal = true;
    shell::SetCaption(m_saveProgress,
                      shell::PickText(MessageOf(LoaderMessage::SavingCertificates)));
    shell::StartProgress(m_saveProgress, LoaderConfig());
    // The paths are copied on the GUI thread and captured by value, so the worker does not touch
    // the lists that belong to the window.
    const auto client = Paths(m_clientPaths);
    const auto root = Paths(m_rootPaths);
    const bool started = m_saveWorker.Start(
        [this, client, root] {
            // This must be the worker's first step: OnGui and CloseProgress recognise the Save by
            // this id, and without it they would take the search's route.
            m_saveThread = std::this_thread::get_id();
            m_lastError.clear();
            const SaveResult result =
                m_logic.Save(client, root, [this] { return m_saveWorker.StopRequested(); });
            // The record is written before the comparison below, which would otherwise be made
            // against an older row.
            RecordSave(result, m_saveWorker.StopRequested());
            // What the device holds now, against the row just written.
            if ((result.loadClosed || result.partialLoad) && !m_saveWorker.StopRequested()) {
                ShowDeviceAgainstRecord();
            }
            // The box stays silent; the status line says it, until the next Save or a change
            // of connection, so nobody presses Save again to be sure.
            if (result.ok) {
                SetText(kIdStatus, StoredAndVerifiedText(result.device));
            }
            // The rows that wait go to the company's shared record, in 3 s at most; the line
            // says so when they cannot.
            if (const auto waiting = record::shared::SendAfterJobWarning(kProgramDialog)) {
                SetText(kIdStatus, *waiting);
            }
        },
        [this] { OnSaveFinished(); });
    if (!started) {
        // If the worker did not start, its finish step does not run, so the buttons, the progress
        // window and m_bSaving are restored from here.
        OnSaveFinished();
    }
}

void CQuillmountDlg::OnSaveFinished() {
    m_saveWorker.Join();
    // Cleared after the join, because the system may give an ended thread's id to a new one, whose
    // calls OnGui would then send through the save worker.
    m_saveThread = std::thread::id();
    FindControl(this, kIdSave)->setEnabled(true);
    FindControl(this, kIdExit)->setEnabled(true);
    shell::StopProgress(m_saveProgress, LoaderConfig());
    // Must come before OnWatchTick, which returns at once while m_bSaving is set.
    m_bSaving = false;
    // A change of connection during the Save was left for now.
    OnWatchTick();
}

// ---------------------------------------------------------------- certificate lists

bool CQuillmountDlg::AddCertificateFile(ListKind kind, const shell::MessagePair& title,
                                        const QStringList& filters) {
    const QString path =
        FileDialogs::GetOpenFileName({shell::ToQString(shell::PickText(title)), filters});
    // Qt reports no error codes: an empty answer is a cancel, which shows nothing.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return false;
    }
    // The old entry goes only once a new file is known to exist, so a cancel leaves the list as it
    // was. Clearing first also keeps each list at one file. The widget shows the bare name, while
    // the full path goes to the same position in the path list.
    ClearCertificateList(kind);
    FindControl<QListWidget>(this, kind == ListKind::Client ? kIdListClient : kIdListRoot)
        ->addItem(QFileInfo(path).fileName());
    (kind == ListKind::Client ? m_clientPaths : m_rootPaths).append(path);
    return true;
}

void CQuillmountDlg::ClearCertificateList(ListKind kind) {
    FindControl<QListWidget>(this, kind == ListKind::Client ? kIdListClient : kIdListRoot)->clear();
    (kind == ListKind::Client ? m_clientPaths : m_rootPaths).clear();
}

void CQuillmountDlg::DeleteSelected(ListKind kind) {
    auto* list =
        FindControl<QListWidget>(this, kind == ListKind::Client ? kIdListClient : kIdListRoot);
    QStringList& paths = kind == ListKind::Client ? m_clientPaths : m_rootPaths;
    // Runs from the end so that a removal does not shift the rows still to be visited, and row i
    // keeps matching path i. A single entry is removed even when it is not selected.
    for (int i = list->count() - 1; i >= 0; --i) {
        if (list->count() == 1 || list->item(i)->isSelected()) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete list->takeItem(i);
            if (i < paths.size()) {
                paths.removeAt(i);
            }
        }
    }
}

void CQuillmountDlg::OnAddClientCert() {
    // After a cancel the password field stays as it was, enabled if an earlier file is still
    // listed.
    if (AddCertificateFile(ListKind::Client, MessageOf(LoaderMessage::OpenClientTitle),
                           {Pick(LoaderMessage::ClientFilter)})) {
        FindControl(this, kIdPassword)->setEnabled(true);
    }
}

void CQuillmountDlg::OnAddRootCert() {
    AddCertificateFile(ListKind::Root, MessageOf(LoaderMessage::OpenRootTitle),
                       {Pick(LoaderMessage::RootDerFilter), Pick(LoaderMessage::RootPemFilter)});
}

void CQuillmountDlg::OnDeleteClientCert() {
    DeleteSelected(ListKind::Client);
    // Emptied with the list, so that the password of a removed file is not applied to the next
    // one.
    if (FindControl<QListWidget>(this, kIdListClient)->count() == 0) {
        auto* password = FindControl<QLineEdit>(this, kIdPassword);
        password->clear();
        password->setEnabled(false);
    }
}

void CQuillmountDlg::OnDeleteRootCert() {
    DeleteSelected(ListKind::Root);
}

// ---------------------------------------------------------------- the logic's screen

void CQuillmountDlg::OnGui(const std::function<void()>& fn) {
    // On the GUI thread the function runs directly; the save and watch threads go through their
    // own workers, and the remaining callers, such as the search, through RunOnGui. The methods
    // below pass lambdas that hold references to their locals, so fn must have finished before
    // this returns.
    if (QThread::currentThread() == thread()) {
        fn();
    } else if (std::this_thread::get_id() == m_saveThread.load()) {
        m_saveWorker.CallOnGui(fn);
    } else if (std::this_thread::get_id() == m_watchThread.load()) {
        m_watchWorker.CallOnGui(fn);
    } else {
        RunOnGui(fn);
    }
}

bool CQuillmountDlg::IsEnabled(int controlId) {
    // An id without a control counts as disabled.
    bool enabled = false;
    OnGui([&] {
        if (QWidget* control = FindControl(this, controlId)) {
            enabled = control->isEnabled();
        }
    });
    return enabled;
}

void CQuillmountDlg::SetEnabled(int controlId, bool enabled) {
    OnGui([&] {
        if (QWidget* control = FindControl(this, controlId)) {
            control->setEnabled(enabled);
        }
    });
}

void CQuillmountDlg::SetText(int controlId, std::u16string_view text) {
    OnGui([&] {
        QWidget* control = FindControl(this, controlId);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // The label's text is built inside OnGui, so the question to the driver in LabelText
            // is asked on the GUI thread. Controls that are not a label, a button or a line edit
            // are left alone.
            shell::SetLabelText(label, shell::ToQString(LabelText(controlId, text)));
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(shell::ToQString(text));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(shell::ToQString(text));
        }
    });
}

std::u16string CQuillmountDlg::LabelText(int controlId, std::u16string_view text) {
    if (controlId != kIdStatus) {
        return std::u16string(text);
    }
    // The device's name is read anew for each status text, so it belongs to the device attached at
    // that moment. Other labels return above without asking the driver.
    return shell::WithDeviceLine(text, shell::PickText(MessageOf(LoaderMessage::DeviceConnected)),
                                 AttachedDeviceName(m_link));
}

std::u16string CQuillmountDlg::GetText(int controlId) {
    std::u16string text;
    OnGui([&] {
        // Only line edits are read; for a label, a button or an unknown id the result is empty.
        if (auto* edit = qobject_cast<QLineEdit*>(FindControl(this, controlId))) {
            text = ToU16(edit->text());
        }
    });
    return text;
}

bool CQuillmountDlg::IsChecked(int controlId) {
    bool checked = false;
    OnGui([&] {
        if (auto* button = qobject_cast<QAbstractButton*>(FindControl(this, controlId))) {
            checked = button->isChecked();
        }
    });
    return checked;
}

void CQuillmountDlg::SetChecked(int controlId, bool checked) {
    OnGui([&] {
        if (auto* button = qobject_cast<QAbstractButton*>(FindControl(this, controlId))) {
            button->setChecked(checked);
        }
    });
}

void CQuillmountDlg::SetFocus(int controlId) {
    OnGui([&] {
        if (QWidget* control = FindControl(this, controlId)) {
            control->setFocus();
        }
    });
}

void CQuillmountDlg::CloseProgress() {
    // The Save has its own progress window, m_saveProgress; a call from another thread closes the
    // base class's one.
    if (std::this_thread::get_id() == m_saveThread.load()) {
        shell::CloseProgress(m_saveProgress, LoaderConfig());
    } else {
        shell::MainDialog::CloseProgress();
    }
}

void CQuillmountDlg::ReopenProgress() {
    // The owner, the modality and the caption are still those that OnSave put into m_saveProgress.
    shell::StartProgress(m_saveProgress, LoaderConfig());
}

void CQuillmountDlg::ShowError(const shell::MessagePair& message) {
    // Kept on the calling thread before the box opens. OnSave empties it as its worker starts, so
    // after that it holds the latest error shown during that Save, in the language used then.
    m_lastError = shell::PickText(message);
    OnGui([&] { shell::ShowLoaderError(message); });
}

void CQuillmountDlg::ShowErrorText(std::u16string_view text) {
    m_lastError = text;
    OnGui([&] {
        shell::BoxRequest request;
        // The caption is English in both languages; only the text follows the caller.
        request.caption = shell::ToQString(MessageOf(LoaderMessage::ErrorCaption).english);
        request.text = shell::ToQString(text);
        shell::MessageBoxes::Show(request);
    });
}

bool CQuillmountDlg::AskOkCancel(const shell::MessagePair& text,
                                 const shell::MessagePair& caption) {
    // Starts as a cancel, and Cancel is also the default button, so pressing Enter without reading
    // does not agree to anything.
    int answer = shell::IDCANCEL;
    OnGui([&] {
        shell::BoxRequest request;
        request.caption = shell::ToQString(shell::PickText(caption));
        request.text = shell::ToQString(shell::PickText(text));
        request.icon = shell::BoxRequest::Icon::Warning;
        request.buttons = shell::BoxRequest::Buttons::OkCancel;
        request.cancelIsDefault = true;
        answer = shell::MessageBoxes::Show(request);
    });
    return answer == shell::IDOK;
}

int CQuillmountDlg::GetProfileInt(const char* name, int defaultValue) {
    int value = defaultValue;
    // Settings are read and written on the GUI thread as well, whichever thread m_logic runs on.
    // QLatin1String does not copy the name, which must stay valid until the call is done.
    OnGui([&] { value = shell::GetProfileInt(QLatin1String(name), defaultValue); });
    return value;
}

void CQuillmountDlg::WriteProfileInt(const char* name, int value) {
    OnGui([&] { shell::WriteProfileInt(QLatin1String(name), value); });
}

}  // namespace quillmount
