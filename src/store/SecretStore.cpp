#include "SecretStore.h"

#include "VelkoraError.h"

#include <QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString textData;
};

// Keychain jobs must be started on the user-interface thread. A job that outlives its time limit is
// left to finish and delete itself: the coroutine that waited for it may be long gone by then.
template <typename JobType>
QCoro::Task<JobOutcome> runJob(std::unique_ptr<JobType> job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto finished = co_await qCoro(job.get(), &QKeychain::Job::finished, timeout);
    if (!finished) {
        job.release()->setAutoDelete(true);
        co_return JobOutcome{QKeychain::OtherError,
                             QStringLiteral("the desktop's keyring did not answer within %1 s")
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()),
                             {}};
    }
    JobOutcome outcome{job->error(), job->errorString(), {}};
    if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>)
        outcome.textData = job->textData();
    co_return outcome;
}

QString keyringFailure(const QString &what, const QString &address, const QString &reason) {
    return QStringLiteral("%1 for %2 in the desktop's keyring (Secret Service): %3. Unlock the keyring, or start "
                          "one, and try again.")
        .arg(what, address, reason);
}

} // namespace

QCoro::Task<std::optional<QString>> SecretStore::readPassword(const QString &address) const {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_serviceName);
    job->setKey(address);
    const JobOutcome outcome = co_await runJob(std::move(job), m_timeout);
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        throw VelkoraError(keyringFailure(QStringLiteral("Cannot read the password"), address, outcome.errorString));
    co_return outcome.textData;
}

QCoro::Task<> SecretStore::writePassword(const QString &address, const QString &password) const {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_serviceName);
    job->setKey(address);
    job->setTextData(password);
    const JobOutcome outcome = co_await runJob(std::move(job), m_timeout);
    if (outcome.error != QKeychain::NoError)
        throw VelkoraError(QStringLiteral("The password for %1 could not be stored in the desktop's secret store (%2). "
                                          "Unlock the keyring and try again.")
                               .arg(address, outcome.errorString));
}

QCoro::Task<> SecretStore::deletePassword(const QString &address) const {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_serviceName);
    job->setKey(address);
    const JobOutcome outcome = co_await runJob(std::move(job), m_timeout);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        throw VelkoraError(keyringFailure(QStringLiteral("Cannot remove the password"), address, outcome.errorString));
}
