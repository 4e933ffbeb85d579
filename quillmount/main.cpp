// Quillmount, the certificate loader.
#include <QApplication>

#include "quillmount/quillmount_dialog.h"
#include "shell/application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvorin"));
    // The settings key keeps the shipped name whatever the executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("Quillmount"));
    shell::InitInstance(
        [](int templateId) { return std::make_unique<quillmount::CQuillmountDlg>(templateId); });
    return shell::ExitInstance();
}
