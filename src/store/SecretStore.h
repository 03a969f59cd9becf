#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

// Server passwords in the desktop's Secret Service, one entry per server address.
// There is no clear-text fallback, and no guessing: only a missing entry reads as "no password";
// a service that is missing, locked or silent is a failure with the keyring's own reason.
class SecretStore {
public:
    // Long enough for the operator to answer the desktop's unlock prompt.
    static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(90);

    explicit SecretStore(QString serviceName, std::chrono::milliseconds timeout = kDefaultTimeout)
        : m_serviceName(std::move(serviceName))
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
    std::chrono::milliseconds m_timeout;
};
