#include "quillmount/dialog/file_dialog.h"

#include <QFileDialog>

namespace quillmount {
namespace {

FileDialogs::Answer& TestAnswer() {
    static FileDialogs::Answer answer;
    return answer;
}

// Qt reads the patterns between the parentheses as a blank-separated list, so the "; " of the
// shown filter becomes a blank for it.
QString QtFilter(const QString& filter) {
    QString qt = filter;
    return qt.replace(QStringLiteral("; "), QStringLiteral(" "));
}

}  // namespace

QString FileDialogs::GetOpenFileName(const FileRequest& request) {
    if (TestAnswer()) {
        return TestAnswer()(request);
    }
    QStringList filters;
    for (const QString& filter : request.filters) {
        filters << QtFilter(filter);
    }
    QString selected = filters.value(0);
    return QFileDialog::getOpenFileName(nullptr, request.title, QString(),
                                        filters.join(QStringLiteral(";;")), &selected,
                                        QFileDialog::ReadOnly);
}

void FileDialogs::AnswerWith(Answer answer) {
    TestAnswer() = std::move(answer);
}

}  // namespace quillmount
