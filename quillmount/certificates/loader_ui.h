#pragma once
// What the certificate loader's logic needs from the screen. The dialog implements it with real
// windows; quillmount-cli on the terminal and the tests with a recorder.

#include <string>

#include "shell/text/language.h"

namespace quillmount {

class LoaderUi {
  public:
    virtual ~LoaderUi() = default;

    // Closes the running operation's progress window, if one is showing. Called before every
    // error box, so the box is never hidden behind it.
    virtual void CloseProgress() = 0;

    // Error box without owner window: caption "Error Message" in both languages, the pair's text
    // in the current language, error icon, OK. Returns when the user closed it.
    virtual void ShowError(const shell::MessagePair& message) = 0;

    // The same box with a line of detail under the message (why it failed, what to do next).
    virtual void ShowErrorDetail(const shell::MessagePair& message,
                                 const shell::MessagePair& detail) {
        const std::u16string english =
            std::u16string(message.english) + u"\n" + std::u16string(detail.english);
        const std::u16string croatian =
            std::u16string(message.croatian) + u"\n" + std::u16string(detail.croatian);
        ShowError({english, croatian});
    }
};

}  // namespace quillmount
