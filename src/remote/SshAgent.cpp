/*
 * Asks the agent named by SSH_AUTH_SOCK how many keys it holds, over a Unix socket opened for this
 * one question. find() sends a single request and reads only the fixed head of the answer through
 * readExactly(), under one deadline. It returns only when at least one key is there; otherwise it
 * throws, and the socket closes itself on either way out.
 */
#include "remote/SshAgent.h"

#include "store/VelkoraError.h"

#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SshAgent {

namespace {

// The agent protocol's question for the keys and its answer (draft-miller-ssh-agent).
constexpr char kRequestIdentities = 11;
constexpr char kIdentitiesAnswer = 12;

using Clock = std::chrono::steady_clock;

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

// Reads exactly `length` bytes before the deadline; false when the agent closed, failed or fell silent.
bool readExactly(int fd, char *into, size_t length, Clock::time_point deadline, int &error) {
    while (length > 0) {
        // The time left is worked out anew on each pass, so signals or an answer that trickles in
        // cannot stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting{fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&waiting, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Zero covers both a poll() that ran out and a deadline already past.
            error = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        const ssize_t got = ::read(fd, into, length);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of zero bytes means the agent closed its end; errno is not set then, so a code is
        // supplied for the message.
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

Found find(std::chrono::milliseconds timeout) {
    Found found{qgetenv("SSH_AUTH_SOCK"), 0};
    if (found.socketPath.isEmpty())
        throw VelkoraError(Texts::tr("No SSH agent is running: SSH_AUTH_SOCK is not set. Start one (ssh-agent) and add "
                                     "your key with ssh-add, or log in with a key file."),
                           FailureKind::AgentUnavailable);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused too: the byte left over in the zeroed address
    // ends the string.
    if (size_t(found.socketPath.size()) >= sizeof(address.sun_path))
        throw unavailable(found.socketPath, systemReason(ENAMETOOLONG));
    std::memcpy(address.sun_path, found.socketPath.constData(), size_t(found.socketPath.size()));

    const auto deadline = Clock::now() + timeout;
    Socket agent{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (agent.fd < 0 || ::connect(agent.fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        throw unavailable(found.socketPath, systemReason(errno));
    // A four-byte big-endian length comes first and counts only what follows it, here the single
    // type byte, hence 1.
    const char request[] = {0, 0, 0, 1, kRequestIdentities};
    // Without MSG_NOSIGNAL an agent that has hung up would raise SIGPIPE, which ends the process
    // by default, instead of an error to report.
    if (::send(agent.fd, request, sizeof(request), MSG_NOSIGNAL) != ssize_t(sizeof(request)))
        throw unavailable(found.socketPath, systemReason(errno));
    // The answer: its length, its type, the number of keys, then the keys themselves, which are not needed.
    char head[9] = {};
    int error = 0;
    if (!readExactly(agent.fd, head, sizeof(head), deadline, error))
        throw unavailable(found.socketPath, systemReason(error));
    if (head[4] != kIdentitiesAnswer)
        throw unavailable(found.socketPath, Texts::tr("it did not answer as an SSH agent does"));
    // The count follows the length (bytes 0 to 3) and the type (byte 4): 0, 0, 0, 2 gives 2 keys.
    // The cap keeps a count above INT_MAX from turning negative.
    found.keys = int(std::min<quint32>(qFromBigEndian<quint32>(head + 5), quint32(INT_MAX)));
    if (found.keys == 0)
        throw VelkoraError(Texts::tr("The SSH agent at %1 holds no keys. Add yours with ssh-add.")
                               .arg(QString::fromLocal8Bit(found.socketPath)),
                           FailureKind::AgentKeysRefused);
    return found;
}

} // namespace SshAgent
