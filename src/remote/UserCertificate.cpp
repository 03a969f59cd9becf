#include "remote/UserCertificate.h"

#include "store/VelkoraError.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <libssh/libssh.h>

namespace {

// The fields of an OpenSSH certificate (PROTOCOL.certkeys) that say when and for whom it is valid.
struct CertificateTerms {
    QStringList principals; // none: any user
    quint64 validAfter = 0;
    quint64 validBefore = 0;
};

// Reads the certificate blob up to its validity; nothing when it is no certificate this reader knows.
std::optional<CertificateTerms> termsOf(const QByteArray &blob) {
    QDataStream in(blob);
    in.setByteOrder(QDataStream::BigEndian);
    const auto text = [&in]() -> std::optional<QByteArray> {
        quint32 length = 0;
        in >> length;
        if (in.status() != QDataStream::Ok || length > quint32(in.device()->bytesAvailable()))
            return std::nullopt;
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        if (in.readRawData(bytes.data(), int(length)) != int(length))
            return std::nullopt;
        return bytes;
    };
    const std::optional<QByteArray> type = text();
    if (!type || !text()) // the nonce
        return std::nullopt;
    // The public key's own fields: how many depends on its kind.
    int keyFields = 0;
    if (type->startsWith("ssh-ed25519-cert"))
        keyFields = 1;
    else if (type->startsWith("ecdsa-sha2-") || type->startsWith("ssh-rsa-cert"))
        keyFields = 2;
    else
        return std::nullopt;
    for (int i = 0; i < keyFields; ++i) {
        if (!text())
            return std::nullopt;
    }
    quint64 serial = 0;
    quint32 kind = 0;
    in >> serial >> kind;
    const std::optional<QByteArray> keyId = text();
    const std::optional<QByteArray> principals = text();
    if (!keyId || !principals)
        return std::nullopt;
    CertificateTerms terms;
    QDataStream names(*principals);
    names.setByteOrder(QDataStream::BigEndian);
    while (!names.atEnd()) {
        quint32 length = 0;
        names >> length;
        if (names.status() != QDataStream::Ok || length > quint32(names.device()->bytesAvailable()))
            return std::nullopt;
        QByteArray name(qsizetype(length), Qt::Uninitialized);
        names.readRawData(name.data(), int(length));
        terms.principals.append(QString::fromUtf8(name));
    }
    in >> terms.validAfter >> terms.validBefore;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return terms;
}

QString shownTime(quint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(std::min<quint64>(seconds, quint64(253402300799))), Qt::UTC)
        .toString(Qt::ISODate);
}

} // namespace

namespace UserCertificate {

QString pathFor(const QString &keyPath) {
    return keyPath + QStringLiteral("-cert.pub");
}

void attach(const QString &keyPath, ssh_key_struct *key) {
    const QString path = pathFor(keyPath);
    if (!QFileInfo::exists(path))
        return;
    ssh_key certificate = nullptr;
    if (ssh_pki_import_cert_file(QFile::encodeName(path).constData(), &certificate) != SSH_OK)
        throw VelkoraError(Texts::tr("The certificate %1 cannot be read.").arg(path), FailureKind::NotAPrivateKey);
    const int copied = ssh_pki_copy_cert_to_privkey(certificate, key);
    ssh_key_free(certificate);
    if (copied != SSH_OK)
        throw VelkoraError(Texts::tr("The certificate %1 is not one of the key %2.").arg(path, keyPath),
                           FailureKind::NotAPrivateKey);
}

std::optional<QString> refusalFor(const QString &keyPath, const QString &user, const QDateTime &now) {
    QFile file(pathFor(keyPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> words = file.readAll().simplified().split(' ');
    const std::optional<CertificateTerms> terms =
        termsOf(words.size() >= 2 ? QByteArray::fromBase64(words.at(1)) : QByteArray());
    if (!terms)
        return std::nullopt; // libssh took it; the server judges it
    const auto seconds = quint64(std::max<qint64>(0, now.toSecsSinceEpoch()));
    if (seconds >= terms->validBefore)
        return Texts::tr("The certificate %1 expired at %2.").arg(file.fileName(), shownTime(terms->validBefore));
    if (seconds < terms->validAfter)
        return Texts::tr("The certificate %1 is valid only from %2.")
            .arg(file.fileName(), shownTime(terms->validAfter));
    if (!terms->principals.isEmpty() && !terms->principals.contains(user))
        return Texts::tr("The certificate %1 is not valid for the user %2 (it names %3).")
            .arg(file.fileName(), user, terms->principals.join(QStringLiteral(", ")));
    return std::nullopt;
}

} // namespace UserCertificate
