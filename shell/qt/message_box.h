#pragma once
// Every message box of the programs goes through here, so tests can answer them without a person
// and read what was shown. Boxes are shown on the GUI thread, without an owner window.

#include <QString>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/text/language.h"

class QMessageBox;

namespace shell {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

struct BoxRequest {
    enum class Icon { Error, Warning };
    enum class Buttons { Ok, OkCancel };
    QString caption;
    QString text;
    Icon icon = Icon::Error;
    Buttons buttons = Buttons::Ok;
    // Enter answers Cancel: for questions where OK changes the device.
    bool cancelIsDefault = false;
};

class MessageBoxes {
  public:
    // Returns IDOK or IDCANCEL. Closes any progress window that was told to close first, so no
    // box ever appears under one.
    static int Show(const BoxRequest& request);

    // The box Show puts on the screen, not yet shown.
    static std::unique_ptr<QMessageBox> Build(const BoxRequest& request);

    // Tests: every box goes to `answer` instead of the screen; an empty function restores the
    // screen.
    using Answer = std::function<int(const BoxRequest&)>;
    static void AnswerWith(Answer answer);
};

// The WiFi configurator's error box: the text, or "Unknown Error !" when it is empty, under the
// caption "Error Message", both in the current language.
void ShowErrorMessage(std::u16string_view text);

// The certificate loader's error box: the pair's text under the caption "Error Message" in both
// languages.
void ShowLoaderError(const MessagePair& message);

}  // namespace shell
