// The main dialog's side of the service record.

#include <QMenu>

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "meshwarden/module/service_record_rows.h"
#include "record/record_writer.h"
#include "record/shared/shared_record.h"
#include "shell/qt/qstring.h"
#include "shell/qt/service_record_window.h"
#include "shell/text/encoding.h"

namespace meshwarden {

namespace {

constexpr shell::MessagePair kServiceRecord = {u"Service record ...", u"Servisni zapisi ..."};

}  // namespace

void CMeshwardenDlg::WriteRow(const record::ServiceRow& row) {
    if (const auto warning = record::WriteRowWarning(row)) {
        SetText(kIdStatus, *warning);
    }
    // The rows that wait go to the company's shared record, in 3 s at most.
    if (const auto waiting = record::shared::SendAfterJobWarning(kProgramDialog)) {
        SetText(kIdStatus, *waiting);
    }
}

void CMeshwardenDlg::RecordNetworkRow(const char* operation, bool ok) {
    record::ServiceRow row = WifiRow(m_link, kProgramDialog, operation, ok,
                                     m_ops->m_stop && m_ops->m_stop(), ok ? u"" : m_lastOpError);
    // The network's name and security word, never its passphrase or key.
    row.ssid = shell::WideToMbyte(GetText(kIdSsid));
    row.auth = shell::WideToMbyte(GetText(kIdAuthMode));
    WriteRow(row);
}

void CMeshwardenDlg::RecordUpdateRow(const UpdateFields& fields, const std::string& versionBefore,
                                     bool ok, std::u16string_view message) {
    record::ServiceRow row = WifiRow(m_link, kProgramDialog, record::kOperationFirmwareUpdate, ok,
                                     m_ops->m_stop && m_ops->m_stop(), ok ? u"" : message);
    row.versionBefore = versionBefore;
    row.versionAfter = m_link.m_module.ModuleVersion();
    row.ssid = shell::WideToMbyte(fields.ssid);
    row.ftpHost = shell::WideToMbyte(fields.host);
    row.ftpDir = shell::WideToMbyte(fields.dir);
    row.ftpFile = shell::WideToMbyte(fields.file);
    WriteRow(row);
}

void CMeshwardenDlg::AddServiceRecordEntry(QMenu& menu) {
    QAction* entry = menu.addAction(shell::ToQString(shell::PickText(kServiceRecord)));
    entry->setObjectName(QStringLiteral("serviceRecord"));
    connect(entry, &QAction::triggered, this, [this] {
        shell::ServiceRecordWindow window(QString::fromLatin1(kProgramDialog), this);
        window.exec();
    });
}

}  // namespace meshwarden
