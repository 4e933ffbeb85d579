// Quillmount, the certificate loader.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include "quillmount/dialog/quillmount_dialog.h"

#include "shell/qt/application.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it needs no display (the package check runs it so).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quillmount %s\n", TALVORIN_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvorin"));
    // The settings key keeps the shipped name whatever the executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("Quillmount"));
    // Lets the desktop match the window to its menu entry (Wayland app id; X11 has the class).
    QGuiApplication::setDesktopFileName(QStringLiteral("hr.talvorin.Quillmount"));
    shell::InitInstance(
        [](int templateId) { return std::make_unique<quillmount::CQuillmountDlg>(templateId); });
    return shell::ExitInstance();
}
