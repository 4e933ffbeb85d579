// The main dialog's side of the service record.

#include <QLabel>
#include <QMenu>

#include "quillmount/dialog/quillmount_dialog.h"
#include "quillmount/store/service_record_rows.h"
#include "record/record_writer.h"
#include "shell/qt/qstring.h"
#include "shell/qt/service_record_window.h"
#include "shell/text/encoding.h"

namespace quillmount {

namespace {

constexpr shell::MessagePair kServiceRecord = {u"Service record ...", u"Servisni zapisi ..."};

}  // namespace

void CQuillmountDlg::RecordSave(const SaveResult& result, bool stopped) {
    if (!result.started && m_lastError.empty()) {
        return;  // no file chosen: Save did nothing
    }
    record::ServiceRow row = StoreRow(result, m_link, kProgramDialog, stopped);
    if (!result.ok && row.message.empty()) {
        row.message = shell::WideToMbyte(m_lastError);
    }
    if (const auto warning = record::WriteRowWarning(row)) {
        SetText(kIdStatus, *warning);
    }
}

void CQuillmountDlg::ShowDeviceAgainstRecord() {
    QString text;  // no device, nothing to compare: an unplugged one's comparison would mislead
    // Asked again: the flag may not know yet of an unplug that ended a Save, and three reads of
    // a device that is gone would only wait.
    if (m_link.m_bConnected && m_link.m_pfnTestConnection != nullptr &&
        m_link.m_pfnTestConnection() > 0) {
        record::CheckRecords device;
        m_logic.SendSimpleRequest(CMD_CHECK_CLIENT_CERT, &device.client);
        m_logic.SendSimpleRequest(CMD_CHECK_CLIENT_KEY, &device.key);
        m_logic.SendSimpleRequest(CMD_CHECK_ROOT_CERT, &device.root);
        text = shell::ToQString(ComparisonText(CompareDeviceWithRecord(m_link, device)));
    }
    OnGui([&] {
        // "Device connected." stays the line; the comparison is too long for it.
        if (auto* status = FindControl<QLabel>(this, kIdStatus)) {
            status->setToolTip(text);
            status->setAccessibleDescription(text);
        }
    });
}

std::unique_ptr<QMenu> CQuillmountDlg::BuildContextMenu() {
    std::unique_ptr<QMenu> menu = BuildSystemMenu();
    QAction* entry = menu->addAction(shell::ToQString(shell::PickText(kServiceRecord)));
    entry->setObjectName(QStringLiteral("serviceRecord"));
    connect(entry, &QAction::triggered, this, [this] {
        shell::ServiceRecordWindow window(QString::fromLatin1(kProgramDialog), this);
        window.exec();
    });
    return menu;
}

}  // namespace quillmount
