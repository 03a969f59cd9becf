#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <optional>

// The desktop's SSH agent, found through SSH_AUTH_SOCK: the one environment variable Velkora reads.
namespace SshAgent {

using Clock = std::chrono::steady_clock;

struct Found {
    QByteArray socketPath;
    QList<QByteArray> keys; // the public keys (SSH wire blobs) the agent holds, in its order, at the time asked
};

// Asks the agent which keys it holds, waiting at most `timeout`. Blocks: call it on a worker thread.
// Throws VelkoraError: FailureKind::AgentUnavailable when SSH_AUTH_SOCK is unset or nothing answers at its
// socket, FailureKind::AgentKeysRefused when the agent holds no key.
Found find(std::chrono::milliseconds timeout);

// The agent's socket when it holds this public key (an SSH wire blob); nothing when it does not, holds
// none, or no agent answers within `timeout`. Blocks like find().
std::optional<QByteArray> holding(const QByteArray &publicKey, std::chrono::milliseconds timeout);

// The agent protocol's framing (draft-miller-ssh-agent), shared with the agent narrowed to one key: a
// 32-bit length, then the message, whose first byte is its type.
namespace Protocol {
constexpr char kFailure = 5;
constexpr char kRequestIdentities = 11;
constexpr char kIdentitiesAnswer = 12;
constexpr char kSignRequest = 13;
// The longest message read, as libssh bounds the agent's answers.
constexpr quint32 kMostMessageBytes = 256 * 1024;

// A connected socket to the agent at that path, or -1 with errno set.
int connectTo(const QByteArray &socketPath);
// Reads one message before the deadline (none: waits as long as it takes); nothing when the peer closed,
// failed, fell silent or sent more than the bound. `error` tells which in errno's terms.
std::optional<QByteArray> readMessage(int fd, std::optional<Clock::time_point> deadline, int &error);
bool writeMessage(int fd, const QByteArray &message);
// The public keys of the agent's answer to kRequestIdentities (its type byte first), in its order; nothing
// when it is no such answer or does not hold what it says it does.
std::optional<QList<QByteArray>> identitiesOf(const QByteArray &answer);
// An SSH string: a 32-bit length, then the bytes.
void appendString(QByteArray &into, const QByteArray &bytes);
// The SSH string at `at`, which moves past it; nothing when the bytes end first.
std::optional<QByteArray> takeString(const QByteArray &from, qsizetype &at);
} // namespace Protocol

} // namespace SshAgent
