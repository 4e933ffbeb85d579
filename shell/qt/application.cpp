#include "shell/qt/application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "shell/qt/message_box.h"
#include "shell/settings/settings.h"

namespace shell {

// Without the catalogue on the system Qt's texts stay English.
void UseQtTranslation(uint16_t language) {
    static std::unique_ptr<QTranslator> croatian;
    if (croatian) {
        QCoreApplication::removeTranslator(croatian.get());
        croatian.reset();
    }
    if (language != kLanguageCroatian) {
        return;
    }
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(QLocale::Croatian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get())) {
        croatian = std::move(translator);
    }
}

void InitInstance(const DialogFactory& makeDialog) {
    // The dialogs run their own loops; closing one must not end the process under the next.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    for (;;) {
        const uint16_t language = ReadLanguage();
        WriteProfileInt(QStringLiteral("Lang"), language);
        UseQtTranslation(language);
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
