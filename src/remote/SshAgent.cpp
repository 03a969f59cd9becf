#include "remote/SshAgent.h"

#include "store/VelkoraError.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SshAgent {

namespace {

// A socket that closes itself.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

QString systemReason(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

VelkoraError unavailable(const QByteArray &socketPath, const QString &reason) {
    return VelkoraError(Texts::tr("No SSH agent answers at %1 (SSH_AUTH_SOCK): %2. Start one (ssh-agent) and add "
                                  "your key with ssh-add, or log in with a key file.")
                            .arg(QString::fromLocal8Bit(socketPath), reason),
                        FailureKind::AgentUnavailable);
}

// Reads exactly `length` bytes before the deadline; false when the peer closed, failed or fell silent.
bool readExactly(int fd, char *into, size_t length, std::optional<Clock::time_point> deadline, int &error) {
    while (length > 0) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            wait = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = wait != 0 ? ::poll(&waiting, 1, wait) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            error = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        const ssize_t got = ::read(fd, into, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got == 0 ? ECONNRESET : errno;
            return false;
        }
        into += got;
        length -= size_t(got);
    }
    return true;
}

} // namespace

namespace Protocol {

int connectTo(const QByteArray &socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(socketPath.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

std::optional<QByteArray> readMessage(int fd, std::optional<Clock::time_point> deadline, int &error) {
    char length[4] = {};
    if (!readExactly(fd, length, sizeof(length), deadline, error))
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(length);
    if (size == 0 || size > kMostMessageBytes) {
        error = EMSGSIZE;
        return std::nullopt;
    }
    QByteArray message(qsizetype(size), Qt::Uninitialized);
    if (!readExactly(fd, message.data(), size_t(size), deadline, error))
        return std::nullopt;
    return message;
}

bool writeMessage(int fd, const QByteArray &message) {
    QByteArray framed;
    appendString(framed, message);
    qsizetype sent = 0;
    while (sent < framed.size()) {
        const ssize_t wrote = ::send(fd, framed.constData() + sent, size_t(framed.size() - sent), MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        sent += wrote;
    }
    return true;
}

std::optional<QList<QByteArray>> identitiesOf(const QByteArray &answer) {
    // Its type, the number of keys, then each key's blob and comment.
    if (answer.size() < 5 || answer.at(0) != kIdentitiesAnswer)
        return std::nullopt;
    const quint32 count = qFromBigEndian<quint32>(answer.constData() + 1);
    // Each key takes at least its two lengths: a count beyond what the message holds is no answer.
    if (count > quint32(answer.size() / 8))
        return std::nullopt;
    QList<QByteArray> keys;
    qsizetype at = 5;
    for (quint32 i = 0; i < count; ++i) {
        const auto blob = takeString(answer, at);
        const auto comment = takeString(answer, at);
        if (!blob || !comment)
            return std::nullopt;
        keys.append(*blob);
    }
    return keys;
}

void appendString(QByteArray &into, const QByteArray &bytes) {
    char length[4];
    qToBigEndian<quint32>(quint32(bytes.size()), length);
    into.append(length, 4).append(bytes);
}

std::optional<QByteArray> takeString(const QByteArray &from, qsizetype &at) {
    if (from.size() - at < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(from.constData() + at);
    if (length > quint32(from.size() - at - 4))
        return std::nullopt;
    QByteArray bytes = from.mid(at + 4, qsizetype(length));
    at += 4 + qsizetype(length);
    return bytes;
}

} // namespace Protocol

Found find(std::chrono::milliseconds timeout) {
    Found found{qgetenv("SSH_AUTH_SOCK"), {}};
    if (found.socketPath.isEmpty())
        throw VelkoraError(Texts::tr("No SSH agent is running: SSH_AUTH_SOCK is not set. Start one (ssh-agent) and add "
                                     "your key with ssh-add, or log in with a key file."),
                           FailureKind::AgentUnavailable);
    const auto deadline = Clock::now() + timeout;
    Socket agent{Protocol::connectTo(found.socketPath)};
    if (agent.fd < 0)
        throw unavailable(found.socketPath, systemReason(errno));
    if (!Protocol::writeMessage(agent.fd, QByteArray(1, Protocol::kRequestIdentities)))
        throw unavailable(found.socketPath, systemReason(errno));
    int error = 0;
    const std::optional<QByteArray> answer = Protocol::readMessage(agent.fd, deadline, error);
    if (!answer)
        throw unavailable(found.socketPath, systemReason(error));
    const auto keys = Protocol::identitiesOf(*answer);
    if (!keys)
        throw unavailable(found.socketPath, Texts::tr("it did not answer as an SSH agent does"));
    found.keys = *keys;
    if (found.keys.isEmpty())
        throw VelkoraError(Texts::tr("The SSH agent at %1 holds no keys. Add yours with ssh-add.")
                               .arg(QString::fromLocal8Bit(found.socketPath)),
                           FailureKind::AgentKeysRefused);
    return found;
}

std::optional<QByteArray> holding(const QByteArray &publicKey, std::chrono::milliseconds timeout) {
    try {
        const Found found = find(timeout);
        if (found.keys.contains(publicKey))
            return found.socketPath;
    } catch (const VelkoraError &) {
        // No agent, or one without keys: the key file is unlocked as it would be without one.
    }
    return std::nullopt;
}

} // namespace SshAgent
