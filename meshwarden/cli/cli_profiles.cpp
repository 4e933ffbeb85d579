// The command line's FTP profiles: the dialog's settings ("Meshwarden") and secret store.
#include <QCoreApplication>

#include <memory>
#include <optional>
#include <utility>

#include "meshwarden/cli/update_command.h"
#include "meshwarden/update/ftp_profile.h"

namespace meshwarden {

namespace {

// The store read once, before the device is touched; the profile then takes that answer.
class ReadOnceStore : public SecretStore {
  public:
    explicit ReadOnceStore(SecretStore& store) : m_store(store) {}
    void Preload(const QString& key) {
        QString value;
        const Result result = m_store.Read(key, value);
        m_read = std::make_pair(result, value);
    }
    Result Read(const QString& key, QString& value) override {
        if (!m_read) {
            Preload(key);
        }
        value = m_read->second;
        return m_read->first;
    }
    Result Write(const QString& key, const QString& value) override {
        return m_store.Write(key, value);
    }
    // Whether the store held a password.
    bool Held() const {
        return m_read && m_read->first == Result::Ok && !m_read->second.trimmed().isEmpty();
    }

  private:
    SecretStore& m_store;
    std::optional<std::pair<Result, QString>> m_read;
};

// The secret store is reached through Qt's event loop.
struct Profiles {
    Profiles()
        : app(QCoreApplication::instance() == nullptr ? new QCoreApplication(argc, argv) : nullptr),
          store(FtpProfiles::SecretService(application)),
          once(store),
          profiles(application, once) {}
    int argc = 1;
    char name[15] = "meshwarden-cli";
    char* argv[2] = {name, nullptr};
    QCoreApplication* app;  // kept to the end of the process
    const QString application = QStringLiteral("Meshwarden");
    KeychainSecretStore store;
    ReadOnceStore once;
    FtpProfiles profiles;
};

}  // namespace

ProfileSource CliProfiles() {
    const auto state = std::make_shared<std::unique_ptr<Profiles>>();
    const auto get = [state]() -> Profiles& {
        if (!*state) {
            *state = std::make_unique<Profiles>();
        }
        return **state;
    };
    ProfileSource source;
    source.prepare = [get](bool custom) {
        if (custom) {
            get().once.Preload(FtpProfiles::SecretKey());
        }
    };
    source.fields = [get](bool custom, bool knownModule) {
        Profiles& p = get();
        const FtpProfile f =
            custom ? p.profiles.Custom(knownModule) : p.profiles.Vendor(knownModule);
        ProfileFields fields{f.host.toStdString(), f.user.toStdString(), f.pass.toStdString(),
                             f.file.toStdString(), f.dir.toStdString(),  f.timeout};
        fields.passStored = !custom || p.once.Held();
        return fields;
    };
    return source;
}

}  // namespace meshwarden
