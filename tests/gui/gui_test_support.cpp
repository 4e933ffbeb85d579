/*
 * Redirects the process's settings into a temporary folder and empties them on request.
 */
#include "tests/gui/gui_test_support.h"

#include <QSettings>
#include <QStandardPaths>

namespace gui_test {

TempSettings::TempSettings() {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Talvorin"));
}

void TempSettings::Clear() {
    // Names the constructor's organization, so it clears the store that a default QSettings opens.
    QSettings settings(QStringLiteral("Talvorin"), QCoreApplication::applicationName());
    settings.clear();
}

}  // namespace gui_test
