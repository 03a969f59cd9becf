#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>

// OpenSSH's ssh-keygen, the reference for how keys and fingerprints look.
namespace SshKeygen {

inline QString run(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("ssh-keygen"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qWarning("ssh-keygen %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A new key pair at `path` and `path`.pub, locked by `passphrase` unless it is empty, in OpenSSH's format
// unless `options` say otherwise (e.g. {"-m", "PEM"}).
inline void generate(const QString &type, const QString &path, const QString &passphrase = {},
                     const QStringList &options = {}) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    run(QStringList{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), passphrase,
                    QStringLiteral("-f"), path} +
        options);
}

// The fingerprint `ssh-keygen -lf` prints for a public key file: "SHA256:...".
inline QString fingerprint(const QString &publicKeyFile) {
    return run({QStringLiteral("-lf"), publicKeyFile}).split(QLatin1Char(' ')).value(1);
}

// The type and the base64 key of a public key file, as a known_hosts line holds them.
inline QStringList typeAndKey(const QString &publicKeyFile) {
    QFile file(publicKeyFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char(' ')).mid(0, 2);
}

} // namespace SshKeygen
