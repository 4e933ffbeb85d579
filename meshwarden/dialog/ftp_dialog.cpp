/*
 * Runs the firmware-update panel: fills its fields from profiles, filters typed text and gathers
 * the values for an update. With a main dialog, the constructor starts a worker that reads the
 * module's FTP settings through FtpPanelInit and reaches the widgets through two WorkerWidgetUi
 * objects, which pass each access to the GUI thread. The settings read are copied to m_moduleFtp
 * there, and UpdateFirmware hands them to the update. StopReader joins the worker before it gives
 * back controls or stops the progress window, as the worker uses both.
 */
#include "meshwarden/dialog/ftp_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "meshwarden/dialog/program_config.h"
#include "meshwarden/update/field_filter.h"
#include "meshwarden/update/firmware_label.h"
#include "meshwarden/update/ftp_profile.h"
#include "shell/qt/dialog_fonts.h"
#include "shell/qt/main_dialog.h"
#include "shell/qt/qstring.h"
#include "shell/settings/settings.h"
#include "ui_ftp_141.h"

namespace meshwarden {

using shell::FindControl;

// A dialog's controls as the panel's reader sees them from its thread: every access runs on the
// GUI thread, and none once the panel asked the reader to stop. It remembers what it disabled
// and has not given back, so the panel can give it back when the reader was stopped midway.
class WorkerWidgetUi : public FtpPanelUi {
  public:
    // `progress` may be null, as it is for the panel's own controls; CloseProgress then does
    // nothing.
    WorkerWidgetUi(QWidget* root, shell::JobRunner& worker, shell::ProgressInfo* progress)
        : m_root(root), m_worker(worker), m_progress(progress) {}

    bool IsEnabled(int id) override {
        // Stays false when the control does not exist or the call was not run because of a stop.
        bool enabled = false;
        m_worker.CallOnGui([&] {
            if (QWidget* control = FindControl(m_root, id)) {
                enabled = control->isEnabled();
            }
        });
        return enabled;
    }
    void SetEnabled(int id, bool enabled) override {
        const bool ran = m_worker.CallOnGui([&] {
            if (QWidget* control = FindControl(m_root, id)) {
                control->setEnabled(enabled);
            }
        });
        // Only a change that really ran is recorded; a disable refused by a stop leaves nothing to
        // give back.
        if (ran && !enabled) {
            m_held.push_back(id);
        } else if (ran) {
            // Removes every entry of the id, so one enable settles several disables, just as it
            // does for the widget.
            m_held.erase(std::remove(m_held.begin(), m_held.end(), id), m_held.end());
        }
    }
    // GUI thread, once the reader has ended.
    void GiveBackHeld() {
        for (int id : m_held) {
            if (QWidget* control = FindControl(m_root, id)) {
                control->setEnabled(true);
            }
        }
        m_held.clear();
    }
    void SetText(int id, std::u16string_view text) override { SetFieldText(id, text); }
    // Serves labels and line edits alike. A missing control or another kind fails both casts and
    // is left alone.
    void SetFieldText(int id, std::u16string_view text) override {
        m_worker.CallOnGui([&] {
            QWidget* control = FindControl(m_root, id);
            if (auto* label = qobject_cast<QLabel*>(control)) {
                label->setText(shell::ToQString(text));
            } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                edit->setText(shell::ToQString(text));
            }
        });
    }
    void SetTimeout(int seconds) override {
        m_worker.CallOnGui([&] {
            if (auto* slider = FindControl<QSlider>(m_root, kIdFtpTimeout)) {
                slider->setValue(seconds);
            }
        });
    }
    void CloseProgress() override {
        if (m_progress == nullptr) {
            return;
        }
        if (m_worker.StopRequested()) {
            // The GUI thread is joining this reader and closes the window itself afterwards:
            // waiting here for the window to go would be waiting for the GUI thread.
            if (m_progress->hEvent) {
                m_progress->hEvent->Set();
            }
            return;
        }
        shell::CloseProgress(*m_progress, ConfiguratorConfig());
    }

  private:
    QWidget* const m_root;
    shell::JobRunner& m_worker;
    shell::ProgressInfo* const m_progress;
    std::vector<int> m_held;
};

namespace {

QString FieldText(const QWidget* root, int id) {
    const auto* edit = FindControl<QLineEdit>(root, id);
    return edit != nullptr ? edit->text() : QString();
}

}  // namespace

// The channel given wins, then the main dialog's, then none. It serves the firmware label and the
// module type; reading and updating always go through the main dialog's link.
CFtpDlg::CFtpDlg(CMeshwardenDlg* mainDlg, QWidget* parent, LinkChannel* channel)
    : QDialog(parent != nullptr ? parent : mainDlg),
      m_pMainDlg(mainDlg),
      m_pChannel(channel != nullptr   ? channel
                 : mainDlg != nullptr ? &mainDlg->m_link
                                      : nullptr) {
    shell::InstallDialogFonts();
    Ui::CFtpDlg141().setupUi(this);
    // A child window without caption, laid into the main dialog.
    if (this->parent() != nullptr) {
        // A QDialog is a window of its own even with a parent; Qt::Widget makes it an embedded
        // child.
        setWindowFlags(Qt::Widget);
    }
    connect(FindControl<QPushButton>(this, kIdFtpDefault), &QPushButton::clicked, this,
            &CFtpDlg::OnDefault);
    connect(FindControl<QPushButton>(this, kIdFtpCustom), &QPushButton::clicked, this,
            &CFtpDlg::OnCustom);
    connect(FindControl<QLineEdit>(this, kIdFtpHost), &QLineEdit::textChanged, this,
            &CFtpDlg::OnHostChange);
    connect(FindControl<QLineEdit>(this, kIdFtpUser), &QLineEdit::textChanged, this,
            &CFtpDlg::OnUserChange);
    auto* slider = FindControl<QSlider>(this, kIdFtpTimeout);
    // The trackbar's value tool tip: shown while dragging, and on hover.
    connect(slider, &QSlider::valueChanged, slider,
            [slider](int value) { slider->setToolTip(QString::number(value)); });
    // The tip is placed above the slider's middle: for a slider 100 wide and 20 high, at (50, -20)
    // from its top left corner.
    connect(slider, &QSlider::sliderMoved, slider, [slider](int value) {
        QToolTip::showText(slider->mapToGlobal(QPoint(slider->width() / 2, -slider->height())),
                           QString::number(value), slider);
    });
    // Comes last because the worker it starts may ask for the controls at once.
    OnInitDialog();
}

CFtpDlg::~CFtpDlg() {
    // The worker's functions capture `this`, so the thread has to end before the members go.
    StopReader();
}

void CFtpDlg::StopReader() {
    m_hInitThread.Join();
    // Null when there was no main dialog and so no reader.
    if (m_mainUi) {
        m_mainUi->GiveBackHeld();
    }
    shell::StopProgress(m_progress, ConfiguratorConfig());
}

void CFtpDlg::OnInitDialog() {
    RefreshFirmwareLabel();
    // The limits also cut text set by the program, so a longer profile value is shortened on
    // filling.
    FindControl<QLineEdit>(this, kIdFtpHost)->setMaxLength(128);
    FindControl<QLineEdit>(this, kIdFtpUser)->setMaxLength(128);
    FindControl<QLineEdit>(this, kIdFtpPass)->setMaxLength(64);
    auto* slider = FindControl<QSlider>(this, kIdFtpTimeout);
    // Later values outside the range are moved to its nearest end, including those of a profile or
    // the module.
    slider->setRange(kFtpTimeoutMin, kFtpTimeoutMax);
    // Set by hand, since valueChanged does not fire while the value stays as it is.
    slider->setToolTip(QString::number(slider->value()));
    if (m_pMainDlg == nullptr) {
        return;
    }
    m_progress.pOwner = m_pMainDlg;
    m_progress.bModal = false;
    shell::SetCaption(m_progress, shell::PickText(MessageOf(WifiMessage::SwitchingToUpdate)));
    // Both must exist before Start, because the worker dereferences them.
    m_mainUi = std::make_unique<WorkerWidgetUi>(m_pMainDlg, m_hInitThread, &m_progress);
    m_panelUi = std::make_unique<WorkerWidgetUi>(this, m_hInitThread, nullptr);
    m_hInitThread.Start(
        [this] {
            ModuleChannel channel(m_pMainDlg->m_link);
            // Filled on the worker and copied to m_moduleFtp on the GUI thread, so the member is
            // not written from two threads. After a stop the copy may not run, and m_moduleFtp
            // keeps its earlier values.
            FtpSettings read;
            FtpPanelInit(
                channel, *m_mainUi, *m_panelUi, read,
                [this] { shell::StartProgress(m_progress, ConfiguratorConfig()); },
                [this] { return m_hInitThread.StopRequested(); });
            m_hInitThread.CallOnGui([&] {
                m_moduleFtp = read;
                // Done again because the read may have brought a version tag that was not known
                // when the panel opened.
                RefreshFirmwareLabel();
            });
        },
        [this] {
            // The worker is joined before InitFinished goes out, so its receivers find the reader
            // ended.
            m_hInitThread.Join();
            shell::StopProgress(m_progress, ConfiguratorConfig());
            emit InitFinished();
        });
}

void CFtpDlg::RefreshFirmwareLabel() {
    if (m_pChannel == nullptr) {
        return;
    }
    const std::u16string label = FirmwareLabelText(m_pChannel->m_module.ModuleVersion());
    // With no label text for the version, the label keeps what it shows.
    if (!label.empty()) {
        FindControl<QLabel>(this, kIdFtpFirmware)->setText(shell::ToQString(label));
    }
}

void CFtpDlg::SetTimeoutPosition(int seconds) {
    FindControl<QSlider>(this, kIdFtpTimeout)->setValue(seconds);
}

// Setting the host and user fires textChanged, so profile values pass through the same filter as
// typed ones.
void CFtpDlg::FillFields(const FtpProfile& profile) {
    const std::pair<int, const QString*> fields[] = {{kIdFtpHost, &profile.host},
                                                     {kIdFtpUser, &profile.user},
                                                     {kIdFtpPass, &profile.pass},
                                                     {kIdFtpFile, &profile.file},
                                                     {kIdFtpDir, &profile.dir}};
    for (const auto& [id, text] : fields) {
        FindControl<QLineEdit>(this, id)->setText(*text);
    }
    SetTimeoutPosition(profile.timeout);
}

// The profile depends on whether the last version reply named a known module; without a channel it
// counts as unknown. The fields are overwritten, whatever was typed in them.
void CFtpDlg::OnDefault() {
    KeychainSecretStore store(FtpProfiles::SecretService(shell::SettingsApplicationName()));
    FillFields(FtpProfiles(shell::SettingsApplicationName(), store).Vendor(KnownModule()));
}

void CFtpDlg::OnCustom() {
    KeychainSecretStore store(FtpProfiles::SecretService(shell::SettingsApplicationName()));
    FillFields(FtpProfiles(shell::SettingsApplicationName(), store).Custom(KnownModule()));
}

void CFtpDlg::OnHostChange() {
    FilterEditText(kIdFtpHost, u':');
}

void CFtpDlg::OnUserChange() {
    FilterEditText(kIdFtpUser, 0);
}

// Runs on each text change, its own setText included: that nested call finds nothing more to
// remove and returns at the comparison, which ends the recursion. The positions are read first
// because setText moves the cursor.
void CFtpDlg::FilterEditText(int controlId, char16_t separator) {
    auto* edit = FindControl<QLineEdit>(this, controlId);
    const bool selected = edit->hasSelectedText();
    const int start = selected ? edit->selectionStart() : edit->cursorPosition();
    const int end = selected ? edit->selectionEnd() : start;
    const std::u16string text = shell::FromQString(edit->text());
    const std::u16string kept = FilterFieldText(text, separator);
    if (kept == text) {
        return;
    }
    edit->setText(shell::ToQString(kept));
    // The remembered positions, as far as the shorter text has them.
    const int length = int(kept.size());
    // With 10 characters cut to 9, a selection from 8 to 10 becomes start 8, length 1; a cursor at
    // 10 goes to 9.
    edit->setSelection(std::min(start, length), std::min(end, length) - std::min(start, length));
    if (start == end) {
        edit->setCursorPosition(std::min(start, length));
    }
}

bool CFtpDlg::UpdateFirmware(const UpdateFields& fields, std::u16string_view& message,
                             std::u16string& detail, const std::function<void(int)>& onPhase) {
    // Cleared first, so a call without a main dialog returns false with both texts empty.
    // `message` is only a view: its text has to outlive the local `update`.
    message = {};
    detail.clear();
    if (m_pMainDlg == nullptr) {
        return false;
    }
    ModuleChannel channel(m_pMainDlg->m_link);
    FirmwareUpdate update(channel, m_moduleFtp);
    update.onPhase = onPhase;
    return update.UpdateFirmware(fields, message, detail);
}

// Copies the values out of the widgets so that the operation's thread need not touch them. Without
// a main dialog the SSID and passphrase stay empty.
UpdateFields CFtpDlg::CollectFields() const {
    UpdateFields fields;
    if (m_pMainDlg != nullptr) {
        fields.ssid = shell::FromQString(FieldText(m_pMainDlg, kIdSsid));
        fields.phrase = shell::FromQString(FieldText(m_pMainDlg, kIdPhrase));
    }
    fields.host = shell::FromQString(FieldText(this, kIdFtpHost));
    fields.user = shell::FromQString(FieldText(this, kIdFtpUser));
    fields.pass = shell::FromQString(FieldText(this, kIdFtpPass));
    fields.file = shell::FromQString(FieldText(this, kIdFtpFile));
    fields.dir = shell::FromQString(FieldText(this, kIdFtpDir));
    fields.timeout = FindControl<QSlider>(this, kIdFtpTimeout)->value();
    return fields;
}

void CFtpDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Escape belongs to the main dialog (its Exit); without one it is swallowed.
    if (m_pMainDlg != nullptr) {
        QCoreApplication::sendEvent(m_pMainDlg, event);
    }
    // Accepted after forwarding, or Qt would pass the ignored key on to the parent, and the main
    // dialog could get it twice.
    event->accept();
}

}  // namespace meshwarden
