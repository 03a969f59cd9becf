#include "remote/PrivateKeyFile.h"

#include "remote/KnownHosts.h"
#include "remote/UserCertificate.h"
#include "store/VelkoraError.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QtConcurrent>
#include <algorithm>
#include <array>
#include <libssh/libssh.h>
#include <variant>

namespace PrivateKeyFile {

namespace {

constexpr QByteArrayView kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr QByteArrayView kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr QByteArrayView kMagic{"openssh-key-v1\0", 15};
// The largest RSA key OpenSSH makes (16384 bits) takes about 13 KiB; anything larger is no key.
constexpr qsizetype kMostBytes = qsizetype{64} * 1024;
// What libssh unlocks: bcrypt for the passphrase, one of these for the key.
constexpr QByteArrayView kKdf = "bcrypt";
constexpr std::array<QByteArrayView, 6> kKeyFileCiphers{"aes256-ctr", "aes192-ctr", "aes128-ctr",
                                                        "aes256-cbc", "aes192-cbc", "aes128-cbc"};
// bcrypt's rounds are the file's to choose, and unlocking takes time in proportion: ssh-keygen makes 16
// (a tenth of a second), 1024 take seconds, and a file may ask for four billion, which would never end.
constexpr quint32 kMostKdfRounds = 1024;

// The fields of OpenSSH's container, in its order: SSH strings (a 32-bit length, then the bytes) and
// 32-bit numbers.
class Fields {
public:
    explicit Fields(QByteArray bytes)
        : m_bytes(std::move(bytes)) {}

    bool skip(QByteArrayView prefix) {
        if (!QByteArrayView(m_bytes).sliced(m_at).startsWith(prefix))
            return false;
        m_at += prefix.size();
        return true;
    }
    std::optional<quint32> number() {
        if (m_bytes.size() - m_at < 4)
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const uchar *>(m_bytes.constData() + m_at);
        m_at += 4;
        return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
    }
    std::optional<QByteArray> string() {
        const auto length = number();
        if (!length || *length > quint32(m_bytes.size() - m_at))
            return std::nullopt;
        QByteArray value = m_bytes.mid(m_at, qsizetype(*length));
        m_at += qsizetype(*length);
        return value;
    }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

VelkoraError notAKey(const QString &path) {
    return VelkoraError(Texts::tr("%1 is not a private key in OpenSSH's format (ed25519, ECDSA or RSA).").arg(path),
                        FailureKind::NotAPrivateKey);
}

QByteArray readFile(const QString &path) {
    if (!QDir::isAbsolutePath(path))
        throw VelkoraError(Texts::tr("The key file \"%1\" is not an absolute path.").arg(path),
                           FailureKind::KeyFileUnreadable);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VelkoraError(Texts::tr("Cannot read the key file %1: %2.").arg(path, file.errorString()),
                           FailureKind::KeyFileUnreadable);
    QByteArray text = file.read(kMostBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw VelkoraError(Texts::tr("Cannot read the key file %1: %2.").arg(path, file.errorString()),
                           FailureKind::KeyFileUnreadable);
    if (text.size() > kMostBytes)
        throw notAKey(path);
    return text;
}

// bcrypt's options, a salt and the rounds, read before libssh is asked to unlock with them.
void requireFewRounds(const QString &path, const QByteArray &kdfOptions) {
    Fields options(kdfOptions);
    const auto salt = options.string();
    const auto rounds = options.number();
    if (!salt || !rounds)
        throw notAKey(path);
    if (*rounds > kMostKdfRounds)
        throw VelkoraError(
            Texts::tr("%1 is locked with %2 bcrypt rounds, more than the %3 Velkora waits for (ssh-keygen "
                      "makes 16). \"ssh-keygen -p -a 16 -f %1\" locks it anew with fewer.")
                .arg(path, QString::number(*rounds), QString::number(kMostKdfRounds)),
            FailureKind::NotAPrivateKey);
}

// The facts OpenSSH's container holds in the clear, or why the text is no key Velkora can use.
Facts factsOf(const QString &path, const QByteArray &text) {
    const QByteArray trimmed = text.trimmed();
    if (!trimmed.startsWith(kBegin) || !trimmed.endsWith(kEnd)) {
        if (trimmed.startsWith("-----BEGIN ") && trimmed.contains("PRIVATE KEY-----"))
            throw VelkoraError(Texts::tr("%1 holds a private key in the older PEM format; Velkora reads OpenSSH's own "
                                         "format. \"ssh-keygen -p -f %1\" rewrites it in that format, keeping the key.")
                                   .arg(path),
                               FailureKind::NotAPrivateKey);
        if (trimmed.startsWith("ssh-") || trimmed.startsWith("ecdsa-") || trimmed.startsWith("sk-"))
            throw VelkoraError(
                Texts::tr("%1 is a public key; choose the private key beside it (the same name without \".pub\").")
                    .arg(path),
                FailureKind::NotAPrivateKey);
        throw notAKey(path);
    }
    QByteArray body = trimmed.mid(kBegin.size(), trimmed.size() - kBegin.size() - kEnd.size());
    body.replace('\n', QByteArray()).replace('\r', QByteArray()).replace(' ', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw notAKey(path);
    Fields fields(*decoded);
    const bool magic = fields.skip(kMagic);
    const auto cipher = fields.string();
    const auto kdf = fields.string();
    const auto kdfOptions = fields.string();
    const auto keys = fields.number();
    const auto publicKey = fields.string();
    // A file of several keys is not what ssh-keygen writes; libssh reads one.
    if (!magic || !cipher || !kdf || !kdfOptions || keys != 1u || !publicKey)
        throw notAKey(path);
    Facts facts{path, KnownHosts::blobType(*publicKey), KnownHosts::fingerprint(*publicKey), *publicKey,
                *cipher != "none"};
    const bool usableType = facts.keyType == QLatin1String("ssh-ed25519") ||
                            facts.keyType == QLatin1String("ssh-rsa") ||
                            facts.keyType.startsWith(QLatin1String("ecdsa-sha2-nistp"));
    if (!usableType)
        throw VelkoraError(
            Texts::tr("%1 holds a %2 key; Velkora logs in with ed25519, ECDSA and RSA keys.").arg(path, facts.keyType),
            FailureKind::NotAPrivateKey);
    if (facts.encrypted && (*kdf != kKdf || std::find(kKeyFileCiphers.begin(), kKeyFileCiphers.end(),
                                                      QByteArrayView(*cipher)) == kKeyFileCiphers.end()))
        throw VelkoraError(Texts::tr("%1 is locked with %2, which Velkora cannot unlock. \"ssh-keygen -p -Z aes256-ctr "
                                     "-f %1\" locks it anew in a way it can.")
                               .arg(path, QString::fromLatin1(*cipher)),
                           FailureKind::NotAPrivateKey);
    if (facts.encrypted)
        requireFewRounds(path, *kdfOptions);
    return facts;
}

} // namespace

Opened open(const QString &path, const std::optional<QString> &passphrase) {
    const QByteArray text = readFile(path);
    Opened opened{factsOf(path, text), nullptr, {}};
    if (opened.facts.encrypted && !passphrase)
        return opened;
    const QByteArray secret = opened.facts.encrypted ? passphrase->toUtf8() : QByteArray();
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(text.constData(), opened.facts.encrypted ? secret.constData() : nullptr, nullptr,
                                      nullptr, &key) == SSH_OK) {
        opened.key.reset(key, ssh_key_free);
        UserCertificate::attach(path, key);
        return opened;
    }
    // The container was read above, so a key that does not unlock has the wrong passphrase.
    if (opened.facts.encrypted)
        return opened;
    throw notAKey(path);
}

QCoro::Task<Opened> openElsewhere(QString path, std::optional<QString> passphrase) {
    using Outcome = std::variant<Opened, VelkoraError>;
    QFuture<Outcome> opening = QtConcurrent::run([path = std::move(path), passphrase = std::move(passphrase)]() {
        try {
            return Outcome(open(path, passphrase));
        } catch (const VelkoraError &failure) {
            return Outcome(failure);
        }
    });
    Outcome outcome = co_await opening;
    if (const auto *failure = std::get_if<VelkoraError>(&outcome))
        throw *failure;
    co_return std::get<Opened>(std::move(outcome));
}

} // namespace PrivateKeyFile
