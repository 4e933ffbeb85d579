#include "shell/application.h"

#include <QGuiApplication>

#include "shell/message_box.h"
#include "shell/settings.h"

namespace shell {

void InitInstance(const DialogFactory& makeDialog) {
    // The dialogs run their own loops; closing one must not end the process under the next.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    for (;;) {
        const uint16_t language = ReadLanguage();
        WriteProfileInt(QStringLiteral("Lang"), language);
        std::unique_ptr<MainDialog> dialog = makeDialog(language == kLanguageCroatian ? 103 : 102);
        if (!dialog) {
            return;
        }
        const int result = dialog->exec();
        if (result == IDOK || (result == IDCANCEL && !dialog->m_bRestart)) {
            return;
        }
    }
}

int ExitInstance() {
    return 1;
}

}  // namespace shell
