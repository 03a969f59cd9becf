#include "SecretStore.h"

#include "VelkoraError.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {

// Keychain jobs must be started on the user-interface thread; this awaits one to its end.
template <typename JobType> QCoro::Task<> runJob(JobType &job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

} // namespace

QCoro::Task<std::optional<QString>> SecretStore::readPassword(const QString &address) const {
    QKeychain::ReadPasswordJob job(m_serviceName);
    job.setKey(address);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job.textData();
}

QCoro::Task<> SecretStore::writePassword(const QString &address, const QString &password) const {
    QKeychain::WritePasswordJob job(m_serviceName);
    job.setKey(address);
    job.setTextData(password);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError)
        throw VelkoraError(QStringLiteral("The password for %1 could not be stored in the desktop's secret store (%2). "
                                          "Unlock the keyring and try again.")
                               .arg(address, job.errorString()));
}

QCoro::Task<bool> SecretStore::deletePassword(const QString &address) const {
    QKeychain::DeletePasswordJob job(m_serviceName);
    job.setKey(address);
    co_await runJob(job);
    co_return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}
