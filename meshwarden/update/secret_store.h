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

// Blocks until the store answered, for at most `limitMs`; needs a QCoreApplication. A store
// that does not answer in time (a session bus that accepts and never replies) reads as
// NotFound: no stored password. Any other failure than a missing entry (no D-Bus session, no
// secret service, a locked store the user did not open) reads as Unavailable.
class KeychainSecretStore : public SecretStore {
  public:
    static constexpr int kLimitMs = 10000;
    explicit KeychainSecretStore(QString service, int limitMs = kLimitMs);
    Result Read(const QString& key, QString& value) override;
    Result Write(const QString& key, const QString& value) override;

  private:
    const QString m_service;
    const int m_limitMs;
};

}  // namespace meshwarden
