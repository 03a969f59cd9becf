#pragma once

#include "remote/HostKeyChange.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <mutex>
#include <optional>

// Our known_hosts file (OpenSSH format), read and changed line by line beside libssh, which records
// keys on first contact. Lines that do not name the host exactly are never touched.
class KnownHosts {
public:
    struct Key {
        QString type;
        QByteArray blob;
    };

    explicit KnownHosts(QString path);

    // How a known_hosts line names a host: "address" on port 22, else "[address]:port".
    static QString hostPattern(const QString &address, int port);
    // "SHA256:" and the unpadded base64 of the blob's SHA-256, as `ssh-keygen -lf` prints it.
    static QString fingerprint(const QByteArray &blob);
    // The key type a blob names in its first field, or empty when it names none.
    static QString blobType(const QByteArray &blob);

    // The first key recorded for the host, or nothing. Throws VelkoraError when the file cannot be read.
    std::optional<Key> recordedKey(const QString &address, int port) const;
    // Replaces every line of the host by one line for `key`, where its first line stood, and keeps every
    // other line byte for byte and the file's mode. Written atomically: a temporary file, flushed, renamed.
    // Throws VelkoraError.
    void replaceKey(const QString &address, int port, const Key &key) const;

    // Trusts the key offered at the refused connection: replaces the host's lines in the file the
    // change names, off the user-interface thread. Throws VelkoraError.
    static QCoro::Task<> trustOfferedKey(HostKeyChange change);

    // Held by every writer of a known_hosts file in this process, libssh's first-contact records
    // included: a record appended while the file is being replaced would be lost in the rename.
    static std::mutex &writeLock();

private:
    const QString m_path;
};
