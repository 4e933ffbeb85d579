#include "shell/qt/message_box.h"

#include <QMessageBox>

#include "platform/time.h"
#include "shell/qt/progress.h"
#include "shell/qt/qstring.h"

namespace shell {
namespace {

constexpr MessagePair kErrorCaption{u"Error Message", u"Poruka o pogrešci"};
constexpr MessagePair kUnknownError{u"Unknown Error !", u"Nepoznata greška !"};

MessageBoxes::Answer& TestAnswer() {
    static MessageBoxes::Answer answer;
    return answer;
}

}  // namespace

int MessageBoxes::Show(const BoxRequest& request) {
    ProgressWindow::CloseSignalled();
    if (TestAnswer()) {
        return TestAnswer()(request);
    }
    return Build(request)->exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
}

std::unique_ptr<QMessageBox> MessageBoxes::Build(const BoxRequest& request) {
    auto box = std::make_unique<QMessageBox>(
        request.icon == BoxRequest::Icon::Error ? QMessageBox::Critical : QMessageBox::Warning,
        request.caption, request.text,
        request.buttons == BoxRequest::Buttons::Ok ? QMessageBox::Ok
                                                   : QMessageBox::Ok | QMessageBox::Cancel);
    if (request.cancelIsDefault && request.buttons == BoxRequest::Buttons::OkCancel) {
        box->setDefaultButton(QMessageBox::Cancel);
    }
    return box;
}

void MessageBoxes::AnswerWith(Answer answer) {
    TestAnswer() = std::move(answer);
}

void ShowErrorMessage(std::u16string_view text) {
    BoxRequest request;
    request.caption = Pick(kErrorCaption);
    request.text = text.empty() ? Pick(kUnknownError) : ToQString(text);
    platform::Sleep(1);
    MessageBoxes::Show(request);
}

void ShowLoaderError(const MessagePair& message) {
    BoxRequest request;
    request.caption = ToQString(kErrorCaption.english);
    request.text = Pick(message);
    MessageBoxes::Show(request);
}

}  // namespace shell
