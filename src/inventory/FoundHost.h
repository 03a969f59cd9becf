#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How an imported server logs in.
enum class LoginKind {
    Password, // the keyring's password, over SSH
    Agent,    // the keys of the desktop's SSH agent
    KeyFile,  // one private key file
};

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
    LoginKind login = LoginKind::Agent;
    QString keyFile; // the private key's absolute path, for LoginKind::KeyFile
    QStringList groups;
    SourceLine source;
    QString note;       // how the login was chosen, when it is not what the file asked for
    QString skipReason; // not empty: the host cannot be imported, and this says why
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
