// The dialog's settings, read through the same helper as the dialog.
#include <QCoreApplication>

#include "quillmount/cli/stored_endpoints.h"
#include "quillmount/store/endpoint_settings.h"

namespace quillmount_cli {

quillmount::Endpoints StoredEndpoints() {
    // The settings key is the program's shipped name, whatever this executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("Quillmount"));
    return quillmount::ReadEndpoints();
}

quillmount::CheckSettings StoredCheckSettings() {
    QCoreApplication::setApplicationName(QStringLiteral("Quillmount"));
    return quillmount::ReadCheckSettings();
}

}  // namespace quillmount_cli
