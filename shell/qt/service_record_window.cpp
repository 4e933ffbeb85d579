#include "shell/qt/service_record_window.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "record/history_columns.h"
#include "record/record_place.h"
#include "record/service_record.h"
#include "shell/qt/message_box.h"
#include "shell/qt/qstring.h"
#include "shell/text/language.h"

namespace shell {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

constexpr MessagePair kTitle = {u"Service record", u"Servisni zapisi"};
constexpr MessagePair kSavePdf = {u"Save as &PDF ...", u"Spremi kao &PDF ..."};
constexpr MessagePair kClose = {u"&Close", u"&Zatvori"};
constexpr MessagePair kTableName = {u"Service record rows, newest first",
                                    u"Servisni zapisi, najnoviji prvi"};
constexpr MessagePair kNoRows = {u"Nothing is recorded yet.", u"Još ništa nije zabilježeno."};
constexpr MessagePair kUnreadable = {u"The service record cannot be read: %1",
                                     u"Servisni zapisi se ne mogu pročitati: %1"};
constexpr MessagePair kPdfFilter = {u"PDF files (*.pdf)", u"PDF datoteke (*.pdf)"};
constexpr MessagePair kPdfFailed = {u"The PDF file could not be written.",
                                    u"PDF datoteka nije mogla biti zapisana."};
constexpr MessagePair kHeading = {u"%1: service record, %2, user %3",
                                  u"%1: servisni zapisi, %2, korisnik %3"};

// The record's own columns, titles and cell rules; the window leaves out the program, which its
// title names.
constexpr record::ColumnId kColumns[] = {
    record::ColumnId::Time,    record::ColumnId::User,   record::ColumnId::Operation,
    record::ColumnId::Outcome, record::ColumnId::Device, record::ColumnId::What,
    record::ColumnId::Message,
};

QString Title(record::ColumnId id) {
    return Pick(record::Column(id).title);
}

QString Cell(record::ColumnId id, const record::ServiceRow& row) {
    return Utf8(record::CellText(id, {row, std::nullopt}));
}

// Rows read per page: the window reads more as the table is scrolled to its end.
constexpr int kPageRows = 200;

}  // namespace

ServiceRecordWindow::ServiceRecordWindow(const QString& program, QWidget* parent)
    : QDialog(parent), m_program(program) {
    setWindowTitle(Pick(kTitle));
    setAccessibleName(Pick(kTitle));
    auto* layout = new QVBoxLayout(this);
    record::Failure failure;
    m_record = record::ServiceRecord::Open(record::DatabaseFile(), false, failure);
    m_table = new QTableWidget(0, int(std::size(kColumns)), this);
    if (m_record) {
        failure = ReadPage();
    }
    auto* note = new QLabel(this);
    note->setWordWrap(true);
    if (failure) {
        note->setText(Pick(kUnreadable).replace(QStringLiteral("%1"), Utf8(failure.reason)));
    } else if (m_rows.empty()) {
        note->setText(Pick(kNoRows));
    }
    note->setVisible(!note->text().isEmpty());
    layout->addWidget(note);

    m_table->setObjectName(QStringLiteral("serviceRecordTable"));
    m_table->setAccessibleName(Pick(kTableName));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setTabKeyNavigation(false);  // Tab leaves the table for the buttons
    QStringList headers;
    for (const record::ColumnId id : kColumns) {
        headers << Title(id);
    }
    m_table->setHorizontalHeaderLabels(headers);
    m_table->resizeColumnsToContents();
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_table->verticalScrollBar()->maximum()) {
            ReadPage();
        }
    });
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);
    note->setBuddy(m_table);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* pdf = buttons->addButton(Pick(kSavePdf), QDialogButtonBox::ActionRole);
    pdf->setObjectName(QStringLiteral("savePdf"));
    pdf->setAccessibleName(Pick(kSavePdf).remove(QLatin1Char('&')));
    pdf->setEnabled(!m_rows.empty());
    QPushButton* close = buttons->addButton(Pick(kClose), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    close->setAccessibleName(Pick(kClose).remove(QLatin1Char('&')));
    connect(pdf, &QPushButton::clicked, this, &ServiceRecordWindow::OnSavePdf);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(900, 420);
    m_table->setFocus();
}

bool ServiceRecordWindow::SavePdf(const QString& file) const {
    QString html =
        QStringLiteral(
            "<h3>%1</h3><table border=\"1\" cellspacing=\"0\" "
            "cellpadding=\"3\"><tr>")
            .arg(Pick(kHeading)
                     .replace(QStringLiteral("%1"), m_program.toHtmlEscaped())
                     .replace(QStringLiteral("%2"),
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
                     .replace(QStringLiteral("%3"), Utf8(record::CurrentUser()).toHtmlEscaped()));
    for (const record::ColumnId id : kColumns) {
        html += QStringLiteral("<th>%1</th>").arg(Title(id).toHtmlEscaped());
    }
    html += QStringLiteral("</tr>");
    for (const record::ServiceRow& row : m_rows) {
        html += QStringLiteral("<tr>");
        for (const record::ColumnId id : kColumns) {
            html += QStringLiteral("<td>%1</td>").arg(Cell(id, row).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QPdfWriter writer(file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setTitle(Pick(kTitle));
    writer.setCreator(m_program);
    QTextDocument document;
    document.setHtml(html);
    document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
    document.print(&writer);
    return QFileInfo::exists(file);
}

record::Failure ServiceRecordWindow::ReadPage() {
    if (!m_record || m_allRead) {
        return {};
    }
    record::RowQuery query;
    query.filter.program = m_program.toStdString();
    query.limit = kPageRows;
    query.offset = static_cast<int64_t>(m_rows.size());
    const std::size_t first = m_rows.size();
    const record::Failure failure = m_record->EachRow(query, [this](const record::ListedRow& r) {
        m_rows.push_back(r.row);
        return true;
    });
    m_allRead = failure || m_rows.size() - first < std::size_t(kPageRows);
    m_table->setRowCount(int(m_rows.size()));
    for (std::size_t row = first; row < m_rows.size(); ++row) {
        for (int col = 0; col < int(std::size(kColumns)); ++col) {
            m_table->setItem(int(row), col, new QTableWidgetItem(Cell(kColumns[col], m_rows[row])));
        }
    }
    return failure;
}

void ServiceRecordWindow::OnSavePdf() {
    const QString file = QFileDialog::getSaveFileName(this, Pick(kSavePdf).remove(QLatin1Char('&')),
                                                      QString(), Pick(kPdfFilter));
    if (file.isEmpty()) {
        return;
    }
    if (!SavePdf(file)) {
        BoxRequest request;
        request.caption = Pick(kTitle);
        request.text = Pick(kPdfFailed);
        MessageBoxes::Show(request);
    }
}

}  // namespace shell
