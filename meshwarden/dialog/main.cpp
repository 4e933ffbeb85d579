// Meshwarden, the WiFi configurator.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include "meshwarden/dialog/meshwarden_dialog.h"

#include "shell/qt/application.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it needs no display (the package check runs it so).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("meshwarden %s\n", TALVORIN_VERSION);
        return 0;
    }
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
