/*
 * Reads, writes and deletes the keyring entry of one address, and reports trouble as a
 * VelkoraError with a text for the operator. Reading goes through searchPassword; writing and
 * deleting each run a keychain job through runJob, which turns the job's end or its time-out into
 * a JobOutcome. After a delete, lockedEntryExists asks the Secret Service itself whether a locked
 * entry remains. The coroutines read the store's fields after they resume, so the store must
 * outlive the tasks it hands out.
 */
#include "store/SecretStore.h"

#include "store/SecretSearch.h"
#include "store/VelkoraError.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
};

// Whole seconds, rounded down: 90000 ms reads as 90 s, 1500 ms as 1 s.
QString silentFor(std::chrono::milliseconds timeout) {
    return QStringLiteral("the desktop's keyring did not answer within %1 s")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// Keychain jobs must be started on the user-interface thread. A job that outlives its time limit is
// left to finish and delete itself: the coroutine that waited for it may be long gone by then.
template <typename JobType>
QCoro::Task<JobOutcome> runJob(std::unique_ptr<JobType> job, std::chrono::milliseconds timeout) {
    // Keychain jobs delete themselves after finishing unless told otherwise; here the unique_ptr
    // owns the job, and both would free it.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto finished = co_await qCoro(job.get(), &QKeychain::Job::finished, timeout);
    if (!finished) {
        // release() keeps the unique_ptr from destroying the running job as the coroutine ends;
        // from here on the job owns itself.
        job.release()->setAutoDelete(true);
        co_return JobOutcome{QKeychain::OtherError, silentFor(timeout)};
    }
    co_return JobOutcome{job->error(), job->errorString()};
}

constexpr const char *kLockedReason = "the keyring is locked";

// Filling all three places in one arg() call leaves a "%1" inside an address or reason as it is;
// chained calls would replace it.
QString keyringFailure(const QString &what, const QString &address, const QString &reason) {
    return QStringLiteral("%1 for %2 in the desktop's keyring (Secret Service): %3. Unlock the keyring, or start "
                          "one, and try again.")
        .arg(what, address, reason);
}

} // namespace

// The address comes by value, so the coroutine's frame holds it across the wait. An empty stored
// password comes back as an empty string, distinct from nullopt.
QCoro::Task<std::optional<QString>> SecretStore::readPassword(QString address) const {
    const SecretSearchAnswer answer = co_await searchPassword(m_serviceName, address, m_timeout);
    QString reason;
    switch (answer.found) {
    case SecretSearchAnswer::Found::Secret:
        co_return answer.secret;
    case SecretSearchAnswer::Found::Nothing:
        co_return std::nullopt;
    case SecretSearchAnswer::Found::Locked:
        reason = QLatin1String(kLockedReason);
        break;
    case SecretSearchAnswer::Found::Failed:
        reason = answer.reason;
        break;
    case SecretSearchAnswer::Found::Silent:
        reason = silentFor(m_timeout);
        break;
    }
    throw VelkoraError(keyringFailure(m_holds == Holds::KeyPassphrases ? Texts::tr("Cannot read the passphrase")
                                                                       : Texts::tr("Cannot read the password"),
                                      address, reason));
}

QCoro::Task<> SecretStore::writePassword(QString address, QString password) const {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_serviceName);
    job->setKey(address);
    job->setTextData(password);
    // A time-out arrives as OtherError and throws below, yet the job runs on and may still store
    // the password afterwards.
    const JobOutcome outcome = co_await runJob(std::move(job), m_timeout);
    if (outcome.error == QKeychain::NoError)
        co_return;
    if (m_holds == Holds::KeyPassphrases)
        throw VelkoraError(Texts::tr("The passphrase for %1 could not be kept in the desktop's secret store (%2). "
                                     "Unlock the keyring and try again.")
                               .arg(address, outcome.errorString));
    throw VelkoraError(Texts::tr("The password for %1 could not be stored in the desktop's secret store (%2). "
                                 "Unlock the keyring and try again.")
                           .arg(address, outcome.errorString));
}

QCoro::Task<> SecretStore::deletePassword(QString address) const {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_serviceName);
    job->setKey(address);
    const JobOutcome outcome = co_await runJob(std::move(job), m_timeout);
    const QString cannotRemove = m_holds == Holds::KeyPassphrases ? Texts::tr("Cannot remove the passphrase")
                                                                  : Texts::tr("Cannot remove the password");
    // EntryNotFound passes, since there is nothing left to remove; the search below still runs.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        throw VelkoraError(keyringFailure(cannotRemove, address, outcome.errorString));
    // This second wait has its own m_timeout, so a delete can take up to about twice the limit.
    if (co_await lockedEntryExists(address))
        throw VelkoraError(keyringFailure(cannotRemove, address, QLatin1String(kLockedReason)));
}

// The keychain library "deletes" an entry of a locked keyring without a word when no unlock prompt
// can be shown. The Secret Service's own search never prompts and tells such an entry
// apart: it lists the items it found as unlocked and locked.
QCoro::Task<bool> SecretStore::lockedEntryExists(QString address) const {
    using Attributes = QMap<QString, QString>;
    // QtDBus can marshal the map only once its type is registered; registering it again on later
    // calls does no harm.
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes under which the keychain library files a password.
    search << QVariant::fromValue(
        Attributes{{QStringLiteral("user"), address}, {QStringLiteral("server"), m_serviceName}});
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(search, int(m_timeout.count()));
    const QDBusMessage reply = co_await pending;
    // SearchItems returns two lists of paths, unlocked then locked, hence index 1 below. An error
    // or time-out counts as no locked entry, and the delete then stands on the job's own result.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        co_return false;
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    co_return !locked.isEmpty();
}
