/*
 * Opens private key files and hands every caller for the same path one shared result. The first
 * call of unlock() runs unlockOnce() and publishes its outcome through a future in m_unlocking,
 * where later calls find it. unlockOnce() tries no passphrase, then the keyring's, then the
 * asker's, and stops at the first that opens the key.
 */
#include "remote/KeyUnlocker.h"

#include "store/DataBase.h"

#include <QCoroFuture>
#include <QPromise>

KeyUnlocker::KeyUnlocker(DataBase &store, PassphraseAsker asker)
    : m_store(store)
    , m_asker(std::move(asker)) {}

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
    std::optional<QString> kept;
    std::optional<VelkoraError> keyringFailure;
    try {
        kept = co_await m_store.keyPassphrase(keyFile);
    } catch (const VelkoraError &failure) {
        // Held back, because the asker may still supply the passphrase; it is thrown only when
        // there is no asker.
        keyringFailure = VelkoraError(failure.message(), FailureKind::Keyring);
    }
    if (kept) {
        opened = co_await PrivateKeyFile::openElsewhere(keyFile, kept);
        if (opened.key)
            co_return opened;
    }
    const PrivateKeyFile::Facts facts = opened.facts;
    const auto wrong = [&facts] {
        return VelkoraError(
            Texts::tr("The passphrase for the key file %1 (%2) is wrong.").arg(facts.path, facts.fingerprint),
            FailureKind::PassphraseWrong);
    };
    if (!m_asker) {
        if (kept)
            throw wrong();
        if (keyringFailure)
            throw *keyringFailure;
        throw VelkoraError(
            Texts::tr("The key file %1 (%2) is locked by a passphrase, and the keyring keeps none for it.")
                .arg(facts.path, facts.fingerprint),
            FailureKind::PassphraseNeeded);
    }
    // Named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    QCoro::Task<std::optional<QString>> asking =
        m_asker(PassphraseRequest{facts.path, facts.keyType, facts.fingerprint, kept.has_value()});
    const std::optional<QString> given = co_await std::move(asking);
    if (!given)
        throw VelkoraError(Texts::tr("The key file %1 (%2) is locked by a passphrase, and none was given.")
                               .arg(facts.path, facts.fingerprint),
                           FailureKind::PassphraseNeeded);
    opened = co_await PrivateKeyFile::openElsewhere(keyFile, given);
    if (!opened.key)
        throw wrong();
    co_await m_store.keepKeyPassphrase(keyFile, *given);
    co_return opened;
}
