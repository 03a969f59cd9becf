#pragma once

#include <QByteArray>
#include <chrono>

// The desktop's SSH agent, found through SSH_AUTH_SOCK: the one environment variable Velkora reads.
namespace SshAgent {

struct Found {
    QByteArray socketPath;
    int keys = 0; // in the agent, at the time asked
};

// Asks the agent how many keys it holds, waiting at most `timeout`. Blocks: call it on a worker thread.
// Throws VelkoraError: FailureKind::AgentUnavailable when SSH_AUTH_SOCK is unset or nothing answers at its
// socket, FailureKind::AgentKeysRefused when the agent holds no key.
Found find(std::chrono::milliseconds timeout);

} // namespace SshAgent
