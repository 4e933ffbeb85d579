/*
 * Builds the panel's two presets from fixed texts, shipped values and the program's settings.
 * Custom walks its five fields in order: four come from QSettings, while the password goes through
 * CustomPass, which looks in the settings first and in the secret store second. Defaults read
 * through Shipped give way to a non-blank value under "FtpShipped". Building the Custom preset has
 * side effects, since missing values are written back and a password may move from the settings
 * into the store.
 */
#include "meshwarden/update/ftp_profile.h"

#include <QSettings>

#include "meshwarden/update/ftp_settings.h"
#include "platform/debug.h"

namespace meshwarden {
namespace {

// Also begins the secret store's service name, so changing it would cut the program off from its
// saved settings and from the stored password alike.
const QString kOrganisation = QStringLiteral("Talvorin");
const QString kCustomGroup = QStringLiteral("FtpCustom");

// Strips just these four characters, where QString::trimmed would take other Unicode spaces too. A
// text of nothing but blanks shrinks to empty, which the callers treat as unset.
QString Trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto trim = [](QChar c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; };
    while (end > begin && trim(text[end - 1])) {
        --end;
    }
    while (begin < end && trim(text[begin])) {
        ++begin;
    }
    return text.mid(begin, end - begin);
}

}  // namespace

QString DefaultFirmwareFile(bool knownModule) {
    return knownModule ? QStringLiteral("wifly-EZX.img") : QStringLiteral("wifly-GSX.img");
}

FtpProfiles::FtpProfiles(QString application, SecretStore& secrets)
    : m_application(std::move(application)), m_secrets(secrets) {}

QString FtpProfiles::SecretService(const QString& application) {
    return kOrganisation + u'/' + application;
}

QString FtpProfiles::SecretKey() {
    return kCustomGroup + QStringLiteral("/Pass");
}

QString FtpProfiles::Shipped(const char* name, const QString& fallback) const {
    QSettings settings(kOrganisation, m_application);
    const QString value =
        Trimmed(settings.value(QStringLiteral("FtpShipped/") + QLatin1String(name)).toString());
    return value.isEmpty() ? fallback : value;
}

FtpProfile FtpProfiles::Vendor(bool knownModule) const {
    return FtpProfile{QStringLiteral("0.0.0.0:21"),
                      QStringLiteral("roving"),
                      Shipped("VendorPass", FtpShippedDefaults().vendorPass),
                      DefaultFirmwareFile(knownModule),
                      QStringLiteral("public"),
                      kFtpTimeoutDefault};
}

QString FtpProfiles::CustomPass(const QString& fallback) {
    QSettings settings(kOrganisation, m_application);
    const QString fileKey = SecretKey();
    const QString plain = Trimmed(settings.value(fileKey).toString());
    // A plain value in the settings outranks the stored one, so a password put there replaces the
    // store's entry on the next call.
    if (!plain.isEmpty()) {
        if (m_secrets.Write(SecretKey(), plain) == SecretStore::Result::Ok) {
            // Removed only once the store has accepted the value; removing it earlier could lose
            // the sole copy.
            settings.remove(fileKey);
            platform::DebugOutput(
                "FtpCustom Pass moved from the settings file into the secret store");
        } else {
            platform::DebugOutput(
                "FtpCustom Pass: no secret store reachable; the value stays where it was found");
        }
        return plain;
    }
    // An entry that still exists here is blank, so it is cleared before the store is asked.
    if (settings.contains(fileKey)) {
        settings.remove(fileKey);
    }
    QString stored;
    switch (m_secrets.Read(SecretKey(), stored)) {
        case SecretStore::Result::Ok:
            stored = Trimmed(stored);
            if (!stored.isEmpty()) {
                return stored;
            }
            // A blank stored password counts as missing and is overwritten with the default.
            [[fallthrough]];
        case SecretStore::Result::NotFound:
            if (m_secrets.Write(SecretKey(), fallback) != SecretStore::Result::Ok) {
                platform::DebugOutput("FtpCustom Pass: the default could not be stored");
            }
            return fallback;
        case SecretStore::Result::Unavailable:
            break;
    }
    platform::DebugOutput(
        "FtpCustom Pass: no secret store reachable; the default password is used, nothing stored");
    return fallback;
}

FtpProfile FtpProfiles::Custom(bool knownModule) {
    const FtpShippedValues& shipped = FtpShippedDefaults();
    FtpProfile profile;
    profile.timeout = kFtpTimeoutDefault;
    struct Value {
        const char* name;
        QString FtpProfile::*field;
        QString fallback;
    };
    const Value values[] = {
        {"Site", &FtpProfile::host,
         Shipped("CustomSite", shipped.customSite) + QStringLiteral(":21")},
        {"User", &FtpProfile::user, QStringLiteral("testing")},
        {"Pass", &FtpProfile::pass, Shipped("CustomPass", shipped.customPass)},
        {"File", &FtpProfile::file, DefaultFirmwareFile(knownModule)},
        {"Dir", &FtpProfile::dir, QStringLiteral("testing_writable/WiFly")},
    };
    for (const Value& value : values) {
        // The password must bypass the general branch below, which would write its default into
        // the settings as plain text.
        if (QLatin1String(value.name) == QLatin1String("Pass")) {
            profile.*value.field = CustomPass(value.fallback);
            continue;
        }
        QSettings settings(kOrganisation, m_application);
        const QString key = kCustomGroup + u'/' + QLatin1String(value.name);
        QString text = Trimmed(settings.value(key).toString());
        if (text.isEmpty()) {
            // Once stored, a default is kept: an image name saved for a known module is returned
            // later even when knownModule is false.
            text = value.fallback;
            settings.setValue(key, text);
        }
        profile.*value.field = text;
    }
    return profile;
}

}  // namespace meshwarden
