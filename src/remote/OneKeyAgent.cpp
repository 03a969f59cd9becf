#include "remote/OneKeyAgent.h"

#include "remote/SshAgent.h"

#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace Protocol = SshAgent::Protocol;

OneKeyAgent::OneKeyAgent(QByteArray agentSocket, QByteArray publicKey, std::chrono::milliseconds timeout)
    : m_agentSocket(std::move(agentSocket))
    , m_publicKey(std::move(publicKey))
    , m_timeout(timeout) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    m_clientEnd = ends[0];
    m_serverEnd = ends[1];
    m_thread = std::thread([this] { serve(); });
}

OneKeyAgent::~OneKeyAgent() {
    // Wakes the thread's read of the next request, whoever holds the other end.
    if (m_serverEnd >= 0)
        ::shutdown(m_serverEnd, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : {m_serverEnd, m_agent, m_clientEnd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

int OneKeyAgent::takeClientEnd() {
    return std::exchange(m_clientEnd, -1);
}

void OneKeyAgent::serve() {
    // libssh asks and waits for each answer: a request at a time, until its end closes or ours is shut down.
    for (;;) {
        int error = 0;
        const std::optional<QByteArray> request = Protocol::readMessage(m_serverEnd, std::nullopt, error);
        if (!request || !Protocol::writeMessage(m_serverEnd, answer(*request)))
            return;
    }
}

QByteArray OneKeyAgent::answer(const QByteArray &request) {
    if (request.at(0) == Protocol::kRequestIdentities) {
        QByteArray identities(1, Protocol::kIdentitiesAnswer);
        identities.append("\0\0\0\1", 4);
        Protocol::appendString(identities, m_publicKey);
        Protocol::appendString(identities, QByteArray());
        return identities;
    }
    qsizetype at = 1;
    QByteArray signature;
    if (request.at(0) == Protocol::kSignRequest && Protocol::takeString(request, at) == m_publicKey)
        signature = askAgent(request);
    // Anything else, and a signature the agent did not give, is the agent protocol's plain "no".
    return signature.isEmpty() ? QByteArray(1, Protocol::kFailure) : signature;
}

QByteArray OneKeyAgent::askAgent(const QByteArray &request) {
    if (m_agent < 0) {
        m_agent = Protocol::connectTo(m_agentSocket);
        if (m_agent < 0)
            return {};
    }
    int error = 0;
    if (!Protocol::writeMessage(m_agent, request))
        return {};
    return Protocol::readMessage(m_agent, SshAgent::Clock::now() + m_timeout, error).value_or(QByteArray());
}
