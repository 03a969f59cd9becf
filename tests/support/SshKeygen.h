#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtEndian>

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

// A copy at `to` of the locked key file `from` (OpenSSH's format, bcrypt) that asks for `rounds` bcrypt rounds
// instead, its public key beside it; false when `from` is no such file. Its passphrase no longer unlocks it
// unless `rounds` is what it was locked with.
inline bool withKdfRounds(const QString &from, const QString &to, quint32 rounds) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = source.readAll().trimmed().split('\n');
    if (lines.size() < 3)
        return false;
    QByteArray body = QByteArray::fromBase64(lines.mid(1, lines.size() - 2).join());
    // "openssh-key-v1\0", the cipher's and the KDF's names, then the KDF's options: their length, the salt
    // (its length and bytes), and the rounds.
    qsizetype at = 15;
    const auto skipString = [&body, &at] {
        if (body.size() - at < 4)
            return false;
        at += 4 + qsizetype(qFromBigEndian<quint32>(body.constData() + at));
        return at <= body.size();
    };
    if (!skipString() || !skipString())
        return false;
    at += 4;
    if (!skipString() || body.size() - at < 4)
        return false;
    qToBigEndian(rounds, body.data() + at);
    QByteArray text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const QByteArray encoded = body.toBase64();
    for (qsizetype line = 0; line < encoded.size(); line += 70)
        text += encoded.mid(line, 70) + '\n';
    text += "-----END OPENSSH PRIVATE KEY-----\n";
    QFile::remove(to);
    QFile::remove(to + QStringLiteral(".pub"));
    QFile target(to);
    return target.open(QIODevice::WriteOnly) && target.write(text) == text.size() &&
           QFile::copy(from + QStringLiteral(".pub"), to + QStringLiteral(".pub"));
}

} // namespace SshKeygen
