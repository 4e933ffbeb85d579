#include "shell/qt/qt_locale.h"

#include <QLocale>

#include "shell/text/language.h"

namespace shell {

bool SetUILanguage(uint16_t language) {
    g_wLanguage = language;
    QLocale::setDefault(language == kLanguageCroatian
                            ? QLocale(QLocale::Croatian, QLocale::Croatia)
                            : QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}

}  // namespace shell
