#pragma once

#include "remote/ServiceVerdicts.h"
#include "remote/SshCredentials.h"
#include "remote/StatusReadings.h"
#include "store/ServerRecord.h"
#include "store/VelkoraError.h"

#include <QCoroTask>
#include <memory>
#include <optional>

class KeyUnlocker;

// A stored server's login, checked before any connection is tried: what the survey, the operations on
// one service and the watch connect with, and how they run sudo on it.
struct ServerEndpoint {
    ServerRecord record;
    int port = 0;
    // The login's password, or with a key login sudo's.
    QString password;
    // Why this server cannot be asked (a port no server listens on, a keyring that gave a password server
    // no password): it then fails alone, before any connection is tried.
    std::optional<VelkoraError> unusable;
    // Why the keyring gave a key server no sudo password. It is asked all the same, with sudo asked for
    // none, and a sudo that wants one is told with this reason.
    std::optional<VelkoraError> sudoPasswordProblem;

    const QString &address() const { return record.address; }
    // The port as the dialogs name it: the number, or the stored text that is none.
    QString shownPort() const;
    void requireUsable() const;

    // A key login without a sudo password runs sudo without one; everything else runs as it always has,
    // with the password (perhaps empty) and a line feed on sudo's standard input.
    ServiceVerdicts::SudoPassword sudo() const;
    QByteArray sudoInput() const;
    ServiceVerdicts::Verdict withKeyringReason(ServiceVerdicts::Verdict verdict) const;
    // A status read of one of its services, as the details show it.
    StatusReading readingOf(const QString &serviceName, const ServiceVerdicts::Verdict &verdict) const;
};

ServerEndpoint endpointOf(ServerLogin login);

// What the login sends: the password, the agent's keys, or the key file's key, unlocked once for all
// the servers that use it.
QCoro::Task<SshCredentials> credentialsFor(LoginMethod login, QString password, std::shared_ptr<KeyUnlocker> keys);
