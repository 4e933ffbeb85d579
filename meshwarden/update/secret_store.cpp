#include "meshwarden/update/secret_store.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>

#include "platform/debug.h"

namespace meshwarden {
namespace {

// False when the store did not answer within `limitMs`: the job is then left to delete itself,
// should the store ever answer.
bool RunJob(QKeychain::Job& job, int limitMs) {
    job.setAutoDelete(false);
    // A store that cannot be reached must not turn into a file in the clear.
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (!finished) {
        QObject::disconnect(&job, nullptr, &loop, nullptr);
        job.setAutoDelete(true);
        platform::DebugOutput("Secret store: no answer in time, read as no stored password");
    }
    return finished;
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

KeychainSecretStore::KeychainSecretStore(QString service, int limitMs)
    : m_service(std::move(service)), m_limitMs(limitMs) {}

SecretStore::Result KeychainSecretStore::Read(const QString& key, QString& value) {
    value.clear();
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    if (!RunJob(*job, m_limitMs)) {
        return Result::NotFound;
    }
    const Result result = Outcome(*job, "reading");
    if (result == Result::Ok) {
        value = job->textData();
    }
    delete job;
    return result;
}

SecretStore::Result KeychainSecretStore::Write(const QString& key, const QString& value) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    if (!RunJob(*job, m_limitMs)) {
        return Result::Unavailable;
    }
    const Result result = Outcome(*job, "writing");
    delete job;
    return result;
}

}  // namespace meshwarden
