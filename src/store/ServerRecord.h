#pragma once

#include "store/VelkoraError.h"

#include <QString>
#include <QStringList>
#include <optional>

// How Velkora logs in to a server over SSH. With a key (the agent's or a file's) the keyring's password
// for the server is sudo's, and may be empty: sudo is then asked for none.
struct LoginMethod {
    enum class Kind {
        Password, // the keyring's password, for the login and for sudo
        Agent,    // the keys of the SSH agent at SSH_AUTH_SOCK
        KeyFile,  // one private key file (OpenSSH format)
    };
    Kind kind = Kind::Password;
    // The private key file's path as stored, for Kind::KeyFile.
    QString keyFile;

    static LoginMethod password() { return {}; }
    static LoginMethod agent() { return {Kind::Agent, {}}; }
    static LoginMethod keyFileAt(QString path) { return {Kind::KeyFile, std::move(path)}; }
    bool usesKey() const { return kind != Kind::Password; }
    bool operator==(const LoginMethod &) const = default;
};

// A configured server as "appServersList" holds it. The port is the stored text: a text that is no
// port number fails that server alone when it is contacted.
struct ServerRecord {
    QString address;
    QString port;
    QString userName;
    QStringList services;
    // A record without "sshKey" logs in with its password.
    LoginMethod login;
    // What the operator calls the server (an ssh_config Host alias, an inventory's host name), shown beside
    // the address; empty when it has none. Plain text for people: never part of a command, and the
    // address stays the server's identity.
    QString name;

    // The longest name kept; a longer one is cut to it.
    static constexpr qsizetype kMaxNameLength = 64;
    // "web3 (127.0.0.5)", or the address alone for a server without a name.
    QString shownName() const { return shownName(address, name); }
    static QString shownName(const QString &address, const QString &name) {
        return name.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(name, address);
    }
    // A name as it is kept: one line of at most kMaxNameLength characters, without surrounding spaces.
    static QString boundedName(const QString &name) { return name.simplified().left(kMaxNameLength).trimmed(); }
    // The address of the stored server this one is reached through; empty for a server reached directly.
    QString jumpHost;
    // The groups the operator files the server under ("web", "eu"), in the order given; none for a server in no
    // group. Names for people, as `name` is, each bounded as a name.
    QStringList groups;

    // Group names as they are kept: each bounded as a name, empty ones and repeats left out, in order.
    static QStringList boundedGroups(const QStringList &groups) {
        QStringList kept;
        for (const QString &group : groups) {
            const QString bounded = boundedName(group);
            if (!bounded.isEmpty() && !kept.contains(bounded))
                kept.append(bounded);
        }
        return kept;
    }
    // The groups an operator typed as "web, eu", bounded; and back to that text.
    static QStringList groupsFromText(const QString &text) { return boundedGroups(text.split(QLatin1Char(','))); }
    static QString groupsText(const QStringList &groups) { return groups.join(QStringLiteral(", ")); }
};

// A server with what the keyring gave for it.
struct ServerLogin {
    ServerRecord record;
    // The login's password, or with a key login sudo's.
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
