#include "tests/gui/gui_test_support.h"

#include <QSettings>
#include <QStandardPaths>

namespace gui_test {

TempSettings::TempSettings() {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    // The service record of the test too, never the user's.
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Talvorin"));
}

void TempSettings::Clear() {
    QSettings settings(QStringLiteral("Talvorin"), QCoreApplication::applicationName());
    settings.clear();
}

}  // namespace gui_test
