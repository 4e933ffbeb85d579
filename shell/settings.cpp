#include "shell/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include "shell/language.h"

namespace shell {
namespace {

QString ProgramName() {
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QCoreApplication::applicationName()
                          : QFileInfo(path).completeBaseName();
}

}  // namespace

int GetProfileInt(const QString& name, int defaultValue) {
    QSettings settings(QStringLiteral("Talvorin"), ProgramName());
    bool ok = false;
    const int value = settings.value(name, defaultValue).toInt(&ok);
    return ok ? value : defaultValue;
}

void WriteProfileInt(const QString& name, int value) {
    QSettings settings(QStringLiteral("Talvorin"), ProgramName());
    settings.setValue(name, value);
}

uint16_t ReadLanguage() {
    return GetProfileInt(QStringLiteral("Lang"), 0) == kLanguageCroatian ? kLanguageCroatian
                                                                         : kLanguageEnglish;
}

}  // namespace shell

namespace shell {

QString SettingsApplicationName() {
    return ProgramName();
}

}  // namespace shell
