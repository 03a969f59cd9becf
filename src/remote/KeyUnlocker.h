#pragma once

#include "remote/PassphraseRequest.h"
#include "remote/PrivateKeyFile.h"
#include "store/VelkoraError.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <chrono>

class DataBase;

// The private key files of one survey, or of one single operation: each file is read and unlocked once,
// however many servers use it, on a thread of Qt's pool. A locked key whose public half the SSH agent
// holds is left locked: the agent signs with it. Otherwise it takes the passphrase the keyring keeps for it;
// when there is none, or it is wrong, the operator is asked once (a wrong answer asked again, up to
// kPassphraseTries in all), and the answer is kept in the keyring only after it unlocked the key. Used on
// the user-interface thread; lives until every unlock it started has ended.
class KeyUnlocker {
public:
    // As many as OpenSSH's ssh asks for.
    static constexpr int kPassphraseTries = 3;

    // Without an asker, a key that the keyring cannot unlock fails its servers. `agentTimeout` bounds the
    // question to the agent.
    KeyUnlocker(DataBase &store, PassphraseAsker asker, std::chrono::milliseconds agentTimeout);

    // The file's key, unlocked. Throws VelkoraError: FailureKind::KeyFileUnreadable, NotAPrivateKey,
    // PassphraseNeeded (none kept or given), PassphraseWrong, or Keyring (the keyring could not answer
    // and no one could be asked).
    QCoro::Task<PrivateKeyFile::Opened> unlock(QString keyFile);

private:
    struct Outcome {
        PrivateKeyFile::Opened key;
        std::optional<VelkoraError> failure;
    };
    QCoro::Task<PrivateKeyFile::Opened> unlockOnce(QString keyFile);

    QCoro::Task<PrivateKeyFile::Opened> askOperator(QString keyFile, PrivateKeyFile::Facts facts, bool keptOneWasWrong);

    DataBase &m_store;
    const PassphraseAsker m_asker;
    const std::chrono::milliseconds m_agentTimeout;
    // One unlock per file; the servers after the first await its outcome.
    QHash<QString, QFuture<Outcome>> m_unlocking;
};
