#pragma once

#include <QByteArray>
#include <chrono>
#include <thread>

// The SSH agent narrowed to one key, for a key-file login whose key the agent holds: libssh talks to this
// end of a socket pair as to an agent, which lists that key alone and passes sign requests for it to the
// real agent. So the server is offered the key file's key and no other of the agent's, and the file's
// passphrase is never needed. Serves on a thread of its own while it lives.
class OneKeyAgent {
public:
    // `timeout` bounds each answer of the real agent.
    OneKeyAgent(QByteArray agentSocket, QByteArray publicKey, std::chrono::milliseconds timeout);
    ~OneKeyAgent();
    OneKeyAgent(const OneKeyAgent &) = delete;
    OneKeyAgent &operator=(const OneKeyAgent &) = delete;

    // The end libssh talks to (ssh_set_agent_socket), -1 when no socket pair could be made. The session owns it
    // from then on and closes it.
    int takeClientEnd();

private:
    void serve();
    QByteArray answer(const QByteArray &request);
    QByteArray askAgent(const QByteArray &request);

    const QByteArray m_agentSocket;
    const QByteArray m_publicKey;
    const std::chrono::milliseconds m_timeout;
    int m_clientEnd = -1;
    int m_serverEnd = -1;
    int m_agent = -1; // the real agent, connected at the first sign request
    std::thread m_thread;
};
