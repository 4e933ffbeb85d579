#pragma once
// The system's file-open dialog for the certificate lists, through one seam that tests answer.

#include <QString>
#include <QStringList>
#include <functional>

namespace quillmount {

struct FileRequest {
    QString title;
    QStringList filters;  // as shown; the first one is selected
};

class FileDialogs {
  public:
    // The chosen existing file's full path; empty when cancelled.
    static QString GetOpenFileName(const FileRequest& request);

    // Tests: every request goes to `answer`; an empty function restores the real dialog.
    using Answer = std::function<QString(const FileRequest&)>;
    static void AnswerWith(Answer answer);
};

}  // namespace quillmount
