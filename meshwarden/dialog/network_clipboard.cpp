// Ctrl+C over the network list: the marked lines go to the clipboard, each ended by LF.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "meshwarden/wifi/network_text.h"
#include "shell/qt/qstring.h"

namespace meshwarden {

using shell::FindControl;

bool CMeshwardenDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            // Text marked in an edit field is what the user means to copy: the field keeps it.
            const auto* edit = qobject_cast<QLineEdit*>(watched);
            if (edit == nullptr || !edit->hasSelectedText()) {
                // Once handled the key goes no further: the list's own Copy would put its
                // current line alone, untrimmed and without LF, over the selection.
                const bool copied = CopySelectionToClipboard();
                if (copied || watched == FindControl(this, kIdNetworks)) {
                    return true;
                }
            }
        }
    }
    return shell::MainDialog::eventFilter(watched, event);
}

bool CMeshwardenDlg::CopySelectionToClipboard() {
    auto* list = FindControl<QListWidget>(this, kIdNetworks);
    std::vector<std::u16string> lines;
    if (list->selectionMode() == QAbstractItemView::SingleSelection) {
        if (QListWidgetItem* item = list->currentItem()) {
            lines.push_back(shell::FromQString(item->text()));
        }
    } else {
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->isSelected()) {
                lines.push_back(shell::FromQString(list->item(row)->text()));
            }
        }
    }
    const std::string text = ClipboardText(lines);
    if (text.empty()) {
        return false;
    }
    QApplication::clipboard()->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return true;
}

}  // namespace meshwarden
