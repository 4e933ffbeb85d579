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
        // Only a dialog that asked for it is built again; any other end (OK, Cancel, a loop
        // ended from outside with 0, a failed start) ends the program.
        dialog->exec();
        if (!dialog->m_bRestart) {
            return;
        }
    }
}

int ExitInstance() {
    return 1;
}

}  // namespace shell
