// The command line's FTP profiles: the dialog's settings ("Meshwarden") and secret store.
#include <QCoreApplication>

#include "meshwarden/cli/update_command.h"
#include "meshwarden/update/ftp_profile.h"

namespace meshwarden {

ProfileSource CliProfiles() {
    return [](bool custom, bool knownModule) {
        // The secret store is reached through Qt's event loop.
        static int argc = 1;
        static char name[] = "meshwarden-cli";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app =
            QCoreApplication::instance() == nullptr ? new QCoreApplication(argc, argv) : nullptr;
        (void)app;
        const QString application = QStringLiteral("Meshwarden");
        KeychainSecretStore store(FtpProfiles::SecretService(application));
        FtpProfiles profiles(application, store);
        const FtpProfile p = custom ? profiles.Custom(knownModule) : profiles.Vendor(knownModule);
        return ProfileFields{p.host.toStdString(), p.user.toStdString(), p.pass.toStdString(),
                             p.file.toStdString(), p.dir.toStdString(),  p.timeout};
    };
}

}  // namespace meshwarden
