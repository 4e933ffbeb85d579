#pragma once
// "Service record ..." from a main dialog's context menu: the program's rows of the service
// record in a table, newest first, and "Save as PDF ..." of the rows shown.

#include <QDialog>
#include <QString>
#include <vector>

#include <memory>

#include "record/service_record.h"
#include "record/service_row.h"

class QTableWidget;

namespace shell {

class ServiceRecordWindow : public QDialog {
    Q_OBJECT
  public:
    // `program` is the dialog's name ("quillmount", "meshwarden"); its command line's rows come
    // with it. Reads the first page of rows at once and the next whenever the table is scrolled
    // to its end; a record that cannot be read says why in the window.
    ServiceRecordWindow(const QString& program, QWidget* parent);

    // The rows read so far, as a PDF from Qt's own writer, with the program, the date and the user
    // at the top. False when the file could not be written.
    bool SavePdf(const QString& file) const;
    const std::vector<record::ServiceRow>& Rows() const { return m_rows; }

    // Reads the next page into the table; nothing once every row is read.
    record::Failure ReadPage();

  private:
    void OnSavePdf();

    QString m_program;
    std::unique_ptr<record::ServiceRecord> m_record;
    std::vector<record::ServiceRow> m_rows;
    bool m_allRead = false;
    QTableWidget* m_table = nullptr;
};

}  // namespace shell
