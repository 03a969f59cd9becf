#include "remote/KeyUnlocker.h"

#include "remote/SshAgent.h"
#include "store/DataBase.h"

#include <QCoroFuture>
#include <QPromise>
#include <QtConcurrent>

namespace {

VelkoraError wrongPassphrase(const PrivateKeyFile::Facts &facts) {
    return VelkoraError(
        Texts::tr("The passphrase for the key file %1 (%2) is wrong.").arg(facts.path, facts.fingerprint),
        FailureKind::PassphraseWrong);
}

// The operator's tries on one key file: each tried as typed, the first that unlocks kept.
struct Tries {
    int wrong = 0;
    PrivateKeyFile::Opened unlocked;
    QString passphrase;
    std::optional<VelkoraError> failure; // the file could not be read again
};

// One try of the operator's on the key file. A coroutine of its own, not the question's lambda: what it
// needs lives in its frame, whenever the question that holds the lambda goes.
QCoro::Task<PassphraseTry> tryPassphrase(QString keyFile, std::shared_ptr<Tries> tries, QString passphrase) {
    if (tries->unlocked.key || tries->failure || tries->wrong >= KeyUnlocker::kPassphraseTries)
        co_return PassphraseTry{bool(tries->unlocked.key), 0};
    try {
        PrivateKeyFile::Opened opened = co_await PrivateKeyFile::openElsewhere(keyFile, passphrase);
        if (opened.key) {
            tries->unlocked = std::move(opened);
            tries->passphrase = std::move(passphrase);
            co_return PassphraseTry{true, 0};
        }
    } catch (const VelkoraError &failure) {
        tries->failure = failure;
        co_return PassphraseTry{false, 0};
    }
    ++tries->wrong;
    co_return PassphraseTry{false, KeyUnlocker::kPassphraseTries - tries->wrong};
}

} // namespace

KeyUnlocker::KeyUnlocker(DataBase &store, PassphraseAsker asker, std::chrono::milliseconds agentTimeout)
    : m_store(store)
    , m_asker(std::move(asker))
    , m_agentTimeout(agentTimeout) {}

QCoro::Task<PrivateKeyFile::Opened> KeyUnlocker::unlock(QString keyFile) {
    // An unknown path yields a default-constructed future, which is not valid.
    QFuture<Outcome> unlocking = m_unlocking.value(keyFile);
    if (!unlocking.isValid()) {
        QPromise<Outcome> promise;
        promise.start();
        // Must come before the co_await: a second call arriving while this one is suspended then
        // finds the future and does not ask again.
        m_unlocking.insert(keyFile, promise.future());
        Outcome outcome;
        try {
            outcome.key = co_await unlockOnce(keyFile);
        } catch (const VelkoraError &failure) {
            // Kept as a value, so each waiter throws its own copy; the entry stays, so a later
            // call fails the same way without a new attempt.
            outcome.failure = failure;
        }
        promise.addResult(outcome);
        promise.finish();
        unlocking = promise.future();
    }
    const Outcome outcome = co_await unlocking;
    if (outcome.failure)
        throw *outcome.failure;
    co_return outcome.key;
}

QCoro::Task<PrivateKeyFile::Opened> KeyUnlocker::unlockOnce(QString keyFile) {
    PrivateKeyFile::Opened opened = co_await PrivateKeyFile::openElsewhere(keyFile, std::nullopt);
    if (opened.key)
        co_return opened; // no passphrase
    // The file keeps its public half in the clear, so the agent's keys are compared without unlocking it.
    QFuture<std::optional<QByteArray>> lookingInAgent =
        QtConcurrent::run(&SshAgent::holding, opened.facts.publicKey, m_agentTimeout);
    if (const std::optional<QByteArray> agent = co_await lookingInAgent) {
        opened.agentSocket = *agent;
        co_return opened;
    }
    std::optional<QString> kept;
    std::optional<VelkoraError> keyringFailure;
    try {
        kept = co_await m_store.keyPassphrase(keyFile);
    } catch (const VelkoraError &failure) {
        keyringFailure = VelkoraError(failure.message(), FailureKind::Keyring);
    }
    if (kept) {
        opened = co_await PrivateKeyFile::openElsewhere(keyFile, kept);
        if (opened.key)
            co_return opened;
    }
    const PrivateKeyFile::Facts &facts = opened.facts;
    if (!m_asker) {
        if (kept)
            throw wrongPassphrase(facts);
        if (keyringFailure)
            throw *keyringFailure;
        throw VelkoraError(
            Texts::tr("The key file %1 (%2) is locked by a passphrase, and the keyring keeps none for it.")
                .arg(facts.path, facts.fingerprint),
            FailureKind::PassphraseNeeded);
    }
    // Named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<PrivateKeyFile::Opened> asking = askOperator(keyFile, facts, kept.has_value());
    co_return co_await std::move(asking);
}

QCoro::Task<PrivateKeyFile::Opened> KeyUnlocker::askOperator(QString keyFile, PrivateKeyFile::Facts facts,
                                                             bool keptOneWasWrong) {
    // Shared with the question, which may try after this unlock has given up (its dialog closed meanwhile).
    const auto tries = std::make_shared<Tries>();
    PassphraseRequest request{facts.path, facts.keyType, facts.fingerprint, keptOneWasWrong, {}};
    request.tryPassphrase = [keyFile, tries](QString passphrase) {
        return tryPassphrase(keyFile, tries, std::move(passphrase));
    };
    // Named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<std::optional<QString>> asking = m_asker(std::move(request));
    const std::optional<QString> given = co_await std::move(asking);
    if (tries->failure)
        throw *tries->failure;
    // An answer that came without a try here (another question's, shared) is tried now.
    if (!tries->unlocked.key && given) {
        PrivateKeyFile::Opened opened = co_await PrivateKeyFile::openElsewhere(keyFile, given);
        if (!opened.key)
            throw wrongPassphrase(facts);
        tries->unlocked = std::move(opened);
        tries->passphrase = *given;
    }
    if (!tries->unlocked.key) {
        if (tries->wrong > 0)
            throw wrongPassphrase(facts);
        throw VelkoraError(Texts::tr("The key file %1 (%2) is locked by a passphrase, and none was given.")
                               .arg(facts.path, facts.fingerprint),
                           FailureKind::PassphraseNeeded);
    }
    co_await m_store.keepKeyPassphrase(keyFile, tries->passphrase);
    co_return tries->unlocked;
}
