#pragma once
// A per-user protected value: the desktop's secret store (libsecret over D-Bus on Linux, the
// user's credential store on Windows), reached through QtKeychain. Never a plain-text fallback.

#include <QString>

namespace meshwarden {

class SecretStore {
  public:
    enum class Result { Ok, NotFound, Unavailable };
    virtual ~SecretStore() = default;
    virtual Result Read(const QString& key, QString& value) = 0;
    virtual Result Write(const QString& key, const QString& value) = 0;
};

// Blocks until the store answered; needs a QCoreApplication. Any failure other than a missing
// entry (no D-Bus session, no secret service, a locked store the user did not open) reads as
// Unavailable.
class KeychainSecretStore : public SecretStore {
  public:
    explicit KeychainSecretStore(QString service);
    Result Read(const QString& key, QString& value) override;
    Result Write(const QString& key, const QString& value) override;

  private:
    const QString m_service;
};

}  // namespace meshwarden
