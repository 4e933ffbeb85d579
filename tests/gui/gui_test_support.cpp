/*
 * Redirects a test's settings into its own temporary folder, empties them on request, and reruns a
 * single test function in a child copy of the program, told apart by an environment variable.
 */
#include "tests/gui/gui_test_support.h"

#include <QProcess>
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

bool OwnProcessFor(const char* function, bool& passed) {
    static constexpr char kAlone[] = "TALVORIN_GUI_TEST_ALONE";
    // The child finds its own function name here and runs the case instead of starting another
    // child; `passed` is left untouched on this path.
    if (qgetenv(kAlone) == function) {
        return true;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kAlone), QString::fromLatin1(function));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    passed = child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit &&
             child.exitCode() == 0;
    // Still running means the two minutes ran out, so `passed` is already false; a child that
    // never started skips this.
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    return false;
}

}  // namespace gui_test
