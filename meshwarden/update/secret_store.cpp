/*
 * Runs each QtKeychain job to its end inside a local event loop, so that asynchronous store access
 * looks like a plain call. Read and Write set up a job, hand it to RunJob and have Outcome reduce
 * its error to the three results.
 */
#include "meshwarden/update/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>

#include "platform/debug.h"

namespace meshwarden {
namespace {

void RunJob(QKeychain::Job& job) {
    // The jobs live on the caller's stack and are still read after finishing, so they must not
    // delete themselves.
    job.setAutoDelete(false);
    // A store that cannot be reached must not turn into a file in the clear.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Other events are handled while this waits, so the program can be re-entered during a read or
    // write.
    loop.exec();
}

SecretStore::Result Outcome(const QKeychain::Job& job, const char* what) {
    switch (job.error()) {
        case QKeychain::NoError:
            return SecretStore::Result::Ok;
        case QKeychain::EntryNotFound:
            return SecretStore::Result::NotFound;
        default:
            platform::DebugOutput(std::string("Secret store: ") + what +
                                  " failed: " + job.errorString().toStdString());
            return SecretStore::Result::Unavailable;
    }
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

SecretStore::Result KeychainSecretStore::Read(const QString& key, QString& value) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    RunJob(job);
    const Result result = Outcome(job, "reading");
    // Any failure empties `value`, so nothing from before the call survives.
    value = result == Result::Ok ? job.textData() : QString();
    return result;
}

SecretStore::Result KeychainSecretStore::Write(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    RunJob(job);
    return Outcome(job, "writing");
}

}  // namespace meshwarden
