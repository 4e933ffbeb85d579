#pragma once
// The update panel's two preset profiles: "Default", the module maker's public firmware server,
// and "Custom", kept under "FtpCustom" in the program's settings with its "Pass" in the secret
// store.

#include <QString>

#include "meshwarden/update/secret_store.h"

namespace meshwarden {

struct FtpProfile {
    QString host;
    QString user;
    QString pass;
    QString file;
    QString dir;
    int timeout = 0;
};

// The values a build ships with. Each is a setting under "FtpShipped" in the program's settings
// ("VendorPass", "CustomPass", "CustomSite"), these being the defaults.
struct FtpShippedValues {
    QString vendorPass;
    QString customPass;
    QString customSite;  // address without port
};
const FtpShippedValues& FtpShippedDefaults();

// The image a module of a known type runs, else the other family's.
QString DefaultFirmwareFile(bool knownModule);

class FtpProfiles {
  public:
    // `application` names the settings (the executable's base name in the dialog).
    FtpProfiles(QString application, SecretStore& secrets);

    FtpProfile Vendor(bool knownModule) const;

    // Reads "Site", "User", "Pass", "File", "Dir" in this order; an empty value takes its default,
    // which is then stored. "Pass" lives in the secret store: a plain value found in the settings
    // file is used as it stands and moved into the store; without a store the default is used and
    // nothing is written.
    FtpProfile Custom(bool knownModule);

    // The service name under which the secret store keeps "Pass".
    static QString SecretService(const QString& application);
    static QString SecretKey();

  private:
    QString Shipped(const char* name, const QString& fallback) const;
    QString CustomPass(const QString& fallback);

    const QString m_application;
    SecretStore& m_secrets;
};

}  // namespace meshwarden
