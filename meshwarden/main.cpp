// Meshwarden, the WiFi configurator.
#include <QApplication>

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "shell/application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvorin"));
    // The settings key keeps the shipped name whatever the executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("Meshwarden"));
    // Lets the desktop match the window to its menu entry (Wayland app id; X11 has the class).
    QGuiApplication::setDesktopFileName(QStringLiteral("hr.talvorin.Meshwarden"));
    // One channel to the module for the whole process: every rebuilt dialog takes it over with
    // the module's version and the pass-through's state.
    meshwarden::LinkChannel channel;
    shell::InitInstance([&channel](int templateId) {
        meshwarden::DialogOptions options;
        options.channel = &channel;
        return std::make_unique<meshwarden::CMeshwardenDlg>(templateId, options);
    });
    return shell::ExitInstance();
}
