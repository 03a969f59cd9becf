#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

// Secrets in the desktop's Secret Service, one entry per name under one service name: server passwords
// by address, or key files' passphrases by path.
// There is no clear-text fallback, and no guessing: only a missing entry reads as "no password";
// a service that is missing, locked or silent is a failure with the keyring's own reason.
class SecretStore {
public:
    // Long enough for the operator to answer the desktop's unlock prompt.
    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(90);
    // What the entries hold, for the texts that name them.
    enum class Holds { ServerPasswords, KeyPassphrases };

    explicit SecretStore(QString serviceName, Holds holds = Holds::ServerPasswords,
                         std::chrono::milliseconds timeout = kDefaultTimeout)
        : m_serviceName(std::move(serviceName))
        , m_holds(holds)
        , m_timeout(timeout) {}

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The stored password, or nothing when there is no entry; throws VelkoraError when the keyring cannot answer.
    QCoro::Task<std::optional<QString>> readPassword(QString address) const;
    // Throws VelkoraError with the keyring's reason when the password could not be stored.
    QCoro::Task<> writePassword(QString address, QString password) const;
    // A missing entry counts as deleted; throws VelkoraError when the keyring refused or did not answer.
    QCoro::Task<> deletePassword(QString address) const;

private:
    QCoro::Task<bool> lockedEntryExists(QString address) const;

    QString m_serviceName;
    Holds m_holds;
    std::chrono::milliseconds m_timeout;
};
