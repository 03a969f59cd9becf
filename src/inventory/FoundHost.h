#pragma once

#include "store/ServerRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Where in which file something was written; line 0 when the trouble is the whole file.
struct SourceLine {
    QString file;
    int line = 0;

    // "/home/u/.ssh/config line 12", or the file alone.
    QString text() const;
};

// A server as a file describes it, before it is compared with the stored ones.
struct FoundHost {
    QString name; // the Host name, the inventory's host name, or the text of a block that is no host
    QString address;
    int port = 22;
    QString userName;
    // A key file's path is absolute.
    LoginMethod login = LoginMethod::agent();
    // A key file login: the other key files that exist, which ssh would offer after the login's own, in
    // its order; one of them may stand in for a key Velkora cannot use.
    QStringList otherKeyFiles;
    QStringList groups;
    // The address of the server it is reached through, the one just before it on its way; empty: directly;
    // nothing: the file does not say (an inventory's host, which ssh may send through ~/.ssh/config's).
    std::optional<QString> jumpHost;
    SourceLine source;
    QString note;       // how the login was chosen, when it is not what the file asked for; whose jump host it is
    QString skipReason; // not empty: the host cannot be imported, and this says why
    // Not empty: the login's key file cannot be used, and this says why; another login may be chosen.
    QString keyProblem;
    // The secrets the file gives, held in memory until the keyring stores them: the login password (a
    // password login's, for sudo too) and sudo's for a key login. Empty: the import's shared one.
    QString loginPassword;
    QString sudoPassword;

    // Why the host cannot be imported as it stands; empty when it can.
    QString whyNot() const { return skipReason.isEmpty() ? keyProblem : skipReason; }
    // The name the server is stored under for people: the Host alias or inventory host name when it is not the
    // address itself, else none.
    QString displayName() const { return name == address ? QString() : name; }
    // The secret its keyring entry gets, or `shared` where the file gives none.
    QString secret(const QString &sharedLogin, const QString &sharedSudo) const;
};

// A part of a file that could not be read; the rest of it still is.
struct ReadProblem {
    SourceLine source;
    QString message;

    // "/home/u/.ssh/config line 12: Port 70000 is no port number (1 to 65535)."
    QString text() const;
};

// What a file gave: hosts in the order they first appear, and what could not be read.
struct HostsRead {
    QList<FoundHost> hosts;
    QList<ReadProblem> problems;
};
