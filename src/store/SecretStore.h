#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// Server passwords in the desktop's Secret Service, one entry per server address.
// There is no clear-text fallback: when the service is missing or locked, writes fail.
class SecretStore {
public:
    explicit SecretStore(QString serviceName)
        : m_serviceName(std::move(serviceName)) {}

    // The stored password, or nothing when the entry is missing or the service cannot answer.
    QCoro::Task<std::optional<QString>> readPassword(const QString &address) const;
    // Throws VelkoraError with the service's reason when the password could not be stored.
    QCoro::Task<> writePassword(const QString &address, const QString &password) const;
    // A missing entry counts as deleted; other failures are left to the caller's choice.
    QCoro::Task<bool> deletePassword(const QString &address) const;

private:
    QString m_serviceName;
};
