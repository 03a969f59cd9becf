#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

struct ssh_key_struct;

// A private key file as Velkora logs in with it: OpenSSH's format ("-----BEGIN OPENSSH PRIVATE
// KEY-----"), an ed25519, ECDSA or RSA key, locked by a passphrase or not.
namespace PrivateKeyFile {

// What the file says of its key without the passphrase: OpenSSH keeps the public half in the clear.
struct Facts {
    QString path;
    QString keyType;      // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
    QString fingerprint;  // "SHA256:...", as `ssh-keygen -lf` prints it
    QByteArray publicKey; // its SSH wire blob, as an agent lists it
    bool encrypted = false;
};

// The file's facts, and its key once unlocked. The key is only read from then on, so the connections
// of a survey share it, each on its own thread.
struct Opened {
    Facts facts;
    std::shared_ptr<ssh_key_struct> key; // empty while locked: no passphrase, or a wrong one
    // The SSH agent that holds this key, when it does: the agent signs, and the file stays locked.
    QByteArray agentSocket;
};

// Reads the file and unlocks its key with the passphrase (a key without one ignores it). Blocks: call it
// on a worker thread, never the user-interface thread. Throws VelkoraError: FailureKind::KeyFileUnreadable
// for a path that is not absolute or a file that cannot be read (with the system's reason),
// FailureKind::NotAPrivateKey for anything but a private key of a kind above, and for a file locked with
// more bcrypt rounds than Velkora waits for (refused before any unlocking).
Opened open(const QString &path, const std::optional<QString> &passphrase);

// The same on a thread of Qt's pool, for the user-interface thread.
QCoro::Task<Opened> openElsewhere(QString path, std::optional<QString> passphrase);

} // namespace PrivateKeyFile
