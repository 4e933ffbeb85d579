// The dialog as the operations' face: each call of their worker runs on the GUI thread.

#include "meshwarden/dialog/meshwarden_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "shell/qt/message_box.h"
#include "shell/qt/progress.h"
#include "shell/qt/qstring.h"
#include "shell/qt/status_text.h"
#include "shell/text/byte_text.h"

namespace meshwarden {

using shell::FindControl;

// The callers below pass lambdas that capture locals and parameters by reference and then use the
// results, so fn must have finished by the time this returns.
void CMeshwardenDlg::OnGui(const std::function<void()>& fn) {
    m_opWorker.CallOnGui(fn);
}

bool CMeshwardenDlg::OnOperationThread() const {
    return std::this_thread::get_id() == m_opThread.load();
}

bool CMeshwardenDlg::IsEnabled(int controlId) {
    if (!OnOperationThread()) {
        return MainDialog::IsEnabled(controlId);
    }
    bool enabled = false;
    OnGui([&] {
        if (QWidget* control = FindControl(this, controlId)) {
            enabled = control->isEnabled();
        }
    });
    return enabled;
}

void CMeshwardenDlg::SetEnabled(int controlId, bool enabled) {
    if (!OnOperationThread()) {
        MainDialog::SetEnabled(controlId, enabled);
        return;
    }
    OnGui([&] {
        if (QWidget* control = FindControl(this, controlId)) {
            control->setEnabled(enabled);
        }
    });
}

void CMeshwardenDlg::SetText(int controlId, std::u16string_view text) {
    if (!OnOperationThread()) {
        MainDialog::SetText(controlId, text);
        return;
    }
    OnGui([&] {
        if (auto* label = qobject_cast<QLabel*>(FindControl(this, controlId))) {
            shell::SetLabelText(label, shell::ToQString(text));
        }
    });
}

void CMeshwardenDlg::StartProgress(std::u16string_view caption) {
    shell::SetCaption(m_opProgress, caption);
    m_opProgress.pOwner = this;
    m_opProgress.bModal = true;
    shell::StartProgress(m_opProgress, m_config);
}

void CMeshwardenDlg::CloseProgress() {
    if (!OnOperationThread()) {
        MainDialog::CloseProgress();
        return;
    }
    shell::CloseProgress(m_opProgress, m_config);
}

void CMeshwardenDlg::ShowError(std::u16string_view text) {
    // The module's bytes that are not UTF-8 show as U+FFFD.
    const std::u16string copy = shell::KeptBytesAsReplacement(text);
    m_lastOpError = copy;
    OnGui([&copy] { shell::ShowErrorMessage(copy); });
}

std::u16string CMeshwardenDlg::GetText(int controlId) {
    std::u16string text;
    OnGui([&] {
        QWidget* control = FindControl(this, controlId);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            text = shell::FromQString(label->text());
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            text = shell::FromQString(edit->text());
        }
    });
    return text;
}

void CMeshwardenDlg::SetListLines(const std::vector<std::u16string>& lines) {
    OnGui([&] {
        auto* list = FindControl<QListWidget>(this, kIdNetworks);
        list->clear();
        for (const std::u16string& line : lines) {
            list->addItem(shell::ToQString(shell::KeptBytesAsReplacement(line)));
        }
    });
}

std::vector<std::u16string> CMeshwardenDlg::ListLines() {
    std::vector<std::u16string> lines;
    OnGui([&] {
        auto* list = FindControl<QListWidget>(this, kIdNetworks);
        for (int row = 0; row < list->count(); ++row) {
            lines.push_back(shell::FromQString(list->item(row)->text()));
        }
    });
    return lines;
}

WifiNetwork CMeshwardenDlg::NetworkFromFields() {
    const auto text = [this](int id) {
        QWidget* control = FindControl(this, id);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            return shell::FromQString(label->text());
        }
        return shell::FromQString(qobject_cast<QLineEdit*>(control)->text());
    };
    return meshwarden::NetworkFromFields(text(kIdSsid), text(kIdPhrase), text(kIdWepKey),
                                         text(kIdAuthMode));
}

}  // namespace meshwarden
