#include "remote/KnownHosts.h"

#include "store/VelkoraError.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSaveFile>
#include <QtConcurrent>

namespace {

// The host field of a known_hosts line and where it stands, or nothing for blank, comment and
// marker (@cert-authority, @revoked) lines, which are never ours.
struct HostField {
    qsizetype start = 0;
    qsizetype end = 0;
    QList<QByteArray> names;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::optional<HostField> hostField(const QByteArray &line) {
    HostField field;
    while (field.start < line.size() && isBlank(line.at(field.start)))
        ++field.start;
    if (field.start == line.size() || line.at(field.start) == '#' || line.at(field.start) == '@')
        return std::nullopt;
    field.end = field.start;
    while (field.end < line.size() && !isBlank(line.at(field.end)))
        ++field.end;
    field.names = line.mid(field.start, field.end - field.start).split(',');
    return field;
}

// One name of a host field against the host: plain names compare without regard to case, as
// OpenSSH and libssh compare them; hashed ones ("|1|salt|hash") by their HMAC-SHA1. Wildcards and
// negations are not expanded: such a line names more than this host and is left alone.
bool namesHost(const QByteArray &name, const QByteArray &pattern) {
    if (name.startsWith("|1|")) {
        const QList<QByteArray> parts = name.mid(3).split('|');
        if (parts.size() != 2)
            return false;
        const QByteArray salt = QByteArray::fromBase64(parts.at(0));
        const QByteArray hash = QByteArray::fromBase64(parts.at(1));
        return QMessageAuthenticationCode::hash(pattern, salt, QCryptographicHash::Sha1) == hash;
    }
    return name.toLower() == pattern.toLower();
}

QList<QByteArray> fieldsOf(const QByteArray &line) {
    return line.simplified().split(' ');
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw VelkoraError(Texts::tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return file.readAll();
}

} // namespace

KnownHosts::KnownHosts(QString path)
    : m_path(std::move(path)) {}

QString KnownHosts::hostPattern(const QString &address, int port) {
    return port == 22 ? address : QStringLiteral("[%1]:%2").arg(address).arg(port);
}

QString KnownHosts::fingerprint(const QByteArray &blob) {
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(
               QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals));
}

QString KnownHosts::blobType(const QByteArray &blob) {
    if (blob.size() < 4)
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(blob.constData());
    const quint32 length = quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
    if (length == 0 || length > quint32(blob.size() - 4))
        return {};
    return QString::fromLatin1(blob.mid(4, qsizetype(length)));
}

std::optional<KnownHosts::Key> KnownHosts::recordedKey(const QString &address, int port) const {
    const QByteArray pattern = hostPattern(address, port).toUtf8();
    for (const QByteArray &line : readAll(m_path).split('\n')) {
        const auto field = hostField(line);
        if (!field || std::none_of(field->names.cbegin(), field->names.cend(),
                                   [&](const QByteArray &name) { return namesHost(name, pattern); }))
            continue;
        const QList<QByteArray> fields = fieldsOf(line);
        if (fields.size() >= 3)
            return Key{QString::fromLatin1(fields.at(1)), QByteArray::fromBase64(fields.at(2))};
    }
    return std::nullopt;
}

void KnownHosts::replaceKey(const QString &address, int port, const Key &key) const {
    const QString file = QDir::toNativeSeparators(m_path);
    if (key.type.isEmpty() || blobType(key.blob) != key.type)
        throw VelkoraError(Texts::tr("The key to record for %1 is damaged; %2 was left as it was.")
                               .arg(hostPattern(address, port), file));
    const QByteArray pattern = hostPattern(address, port).toUtf8();
    // libssh records host names in lower case; so do we.
    const QByteArray newLine = pattern.toLower() + ' ' + key.type.toLatin1() + ' ' + key.blob.toBase64();

    std::lock_guard lock(writeLock());
    const QFile::Permissions permissions = QFile::exists(m_path) ? QFile::permissions(m_path) : QFile::Permissions();
    // Split on '\n' only, so that every line we keep is written back exactly as read.
    const QList<QByteArray> lines = readAll(m_path).split('\n');
    QList<QByteArray> kept;
    bool placed = false;
    for (const QByteArray &line : lines) {
        auto field = hostField(line);
        const qsizetype before = field ? field->names.size() : 0;
        if (field)
            field->names.removeIf([&](const QByteArray &name) { return namesHost(name, pattern); });
        if (!field || field->names.size() == before) {
            kept.append(line);
            continue;
        }
        if (!placed)
            kept.append(newLine);
        placed = true;
        // A line that also names other hosts keeps them, with the key they had.
        if (!field->names.isEmpty())
            kept.append(line.left(field->start) + field->names.join(',') + line.mid(field->end));
    }
    if (!placed)
        kept.insert(kept.constLast().isEmpty() ? kept.size() - 1 : kept.size(), newLine);
    if (kept.constLast() == newLine)
        kept.append(QByteArray()); // the file ends with a line break, ready for libssh's next record

    QSaveFile out(m_path);
    const auto failed = [&](const QString &reason) {
        return VelkoraError(Texts::tr("Cannot write %1: %2").arg(file, reason));
    };
    if (!out.open(QIODevice::WriteOnly))
        throw failed(out.errorString());
    if ((permissions && !out.setPermissions(permissions)) || out.write(kept.join('\n')) < 0)
        throw failed(out.errorString());
    if (!out.commit())
        throw failed(out.errorString());
}

QCoro::Task<> KnownHosts::trustOfferedKey(HostKeyChange change) {
    QFuture<QString> written = QtConcurrent::run([change = std::move(change)]() -> QString {
        try {
            KnownHosts(change.knownHostsPath)
                .replaceKey(change.address, change.port,
                            {change.offeredKeyType, QByteArray::fromBase64(change.offeredKeyBase64.toLatin1())});
            return {};
        } catch (const VelkoraError &failure) {
            return failure.message();
        }
    });
    const QString failure = co_await written;
    if (!failure.isEmpty())
        throw VelkoraError(failure);
}

std::mutex &KnownHosts::writeLock() {
    static std::mutex lock;
    return lock;
}
