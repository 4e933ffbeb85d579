#include "shell/settings/settings.h"

#include <QCoreApplication>
#include <QSettings>

#include "shell/text/language.h"

namespace shell {
namespace {

// The programs name themselves ("Quillmount", "Meshwarden"), so the key stays the same whatever
// the executable is called; Qt's default is the executable's base name.
QString ProgramName() {
    return QCoreApplication::applicationName();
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

QString GetProfileString(const QString& name, const QString& defaultValue) {
    QSettings settings(QStringLiteral("Talvorin"), ProgramName());
    const QString value = settings.value(name).toString().trimmed();
    return value.isEmpty() ? defaultValue : value;
}

std::u16string GetProfileText(const char* name, std::u16string_view defaultValue) {
    const QString value =
        GetProfileString(QLatin1String(name),
                         QString::fromUtf16(defaultValue.data(), qsizetype(defaultValue.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(value.utf16()),
                          std::size_t(value.size()));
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
