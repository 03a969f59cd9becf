#pragma once

#include "store/VelkoraError.h"

#include <QString>
#include <QStringList>
#include <optional>

// A configured server as "appServersList" holds it. The port is the stored text: a text that is no
// port number fails that server alone when it is contacted.
struct ServerRecord {
    QString address;
    QString port;
    QString userName;
    QStringList services;
};

// A server with what the keyring gave for it.
struct ServerLogin {
    ServerRecord record;
    QString password;
    // Why the keyring gave no password: the server then fails with this reason rather than log in with
    // a guess.
    std::optional<VelkoraError> passwordError;
};

// The configured servers in stored order, up to the first record that cannot be read.
struct StoredServers {
    QList<ServerLogin> servers;
    // Why the record after the last one in `servers` cannot be read; the records after it are not read.
    std::optional<VelkoraError> malformed;
};
