#pragma once

#include "remote/SshCredentials.h"
#include "remote/SshLimits.h"
#include "store/VelkoraError.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct ssh_session_struct;
struct StreamChannel;
class JumpHop;

// One SSH connection through libssh. Blocking and not thread-safe: its connection's jobs call it one after
// the other, and a poll loop while the connection is lent to it for a wait on the stream.
class SshSession {
public:
    struct Endpoint {
        QString address;
        int port = 22;
        QString userName;
        SshCredentials credentials;
        // The jump host the server is reached through; none for a server reached directly.
        std::shared_ptr<JumpHop> via;
    };
    struct Command {
        QString commandLine;               // already quoted for the remote shell
        QByteArray input;                  // written to standard input, then end-of-file
        std::chrono::milliseconds timeout; // from sending it until its output has ended
    };
    // Standard error, then standard output, or why the command failed.
    using Outcome = std::variant<QByteArray, VelkoraError>;

    SshSession(Endpoint endpoint, QString knownHostsPath, SshLimits limits);
    ~SshSession();
    SshSession(const SshSession &) = delete;
    SshSession &operator=(const SshSession &) = delete;

    // TCP connect, handshake and host-key check; throws VelkoraError.
    void connect();
    // Runs the commands, several at once on this connection, logging in first if not done yet. A login
    // failure throws; a failure of one command is that command's outcome.
    std::vector<Outcome> run(const std::vector<Command> &commands);
    // Sends OpenSSH's keep-alive request when logged in.
    void keepAlive();

    // Starts a command that keeps running on this connection (the watcher of a server's services), logging
    // in first if not done yet; its output is gathered as it comes, also while run() runs other commands.
    // One at a time: it ends with the connection. Throws VelkoraError.
    void startStream(const Command &command);
    // The wait until the stream has said more than the lines "." it sends to show it lives, driven by a poll
    // loop with other sessions: from beginStreamWait() until endStreamWait() the session is non-blocking and
    // touched only by the loop's thread. Throws VelkoraError (LostConnection) when the connection is closed
    // or the stream's last line ran past 64 KiB; gives the libssh session for the loop's event.
    ssh_session_struct *beginStreamWait();
    // Whether the wait has ended at `now`, judged after a poll has taken in what arrived, and how: what the
    // stream said (whole lines), or nothing when `woken`; or VelkoraError (LostConnection) when the
    // connection or the stream ended, no whole line came for `silence` (bytes without a line feed are no
    // sign of life), or the stream sent more than 64 KiB without a line feed.
    std::optional<Outcome> streamWaitEnded(std::chrono::milliseconds silence, std::chrono::steady_clock::time_point now,
                                           bool woken);
    // When the stream will have been silent for `silence`.
    std::chrono::steady_clock::time_point streamSilentAt(std::chrono::milliseconds silence) const;
    void endStreamWait();
    // Logs in if not done yet and gives the libssh session, for the jump host's thread that drives the
    // channels it forwards. Throws VelkoraError.
    ssh_session_struct *loggedInSession();
    // Drops the connection without a disconnect message.
    void drop();

private:
    void login();
    int loginWithPassword();
    int answerKeyboardInteractive(const QString &password);
    // Fails unless `result` is a completed login; `refusal` is the text of a plain "no".
    void requireLoggedIn(int result, const QString &refusal, FailureKind refusalKind);
    void checkHostKey();
    QString location() const;
    [[noreturn]] void fail(const QString &what, FailureKind kind = FailureKind::Other) const;
    VelkoraError overlongStream() const;

    const Endpoint m_endpoint;
    const QString m_knownHostsPath;
    const SshLimits m_limits;
    ssh_session_struct *m_session = nullptr;
    bool m_loggedIn = false;
    // Channels at once on this connection: our limit, lowered to what the server allowed when it refused one.
    int m_channelLimit = std::max(1, m_limits.maxChannelsAtOnce);
    std::optional<VelkoraError> m_loginFailure;
    std::unique_ptr<StreamChannel> m_stream;
};
