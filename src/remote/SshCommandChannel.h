#pragma once

#include "remote/DescriptorBudget.h"
#include "remote/SshCredentials.h"
#include "remote/SshLimits.h"
#include "remote/StreamPoller.h"
#include "store/VelkoraError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>

class JumpHop;
class SshSession;
class SshWorker;

// One SSH connection to one server for one task, used from the user-interface thread. Every libssh
// call of the connection runs as one of its worker's jobs, one after the other; the methods await their results,
// so the user-interface thread never blocks. Failures are VelkoraError with a text for the operator.
class SshCommandChannel {
public:
    // Output of one command, or why it failed.
    using Outcome = std::variant<QByteArray, VelkoraError>;

    explicit SshCommandChannel(SshLimits limits = {});
    ~SshCommandChannel();
    SshCommandChannel(const SshCommandChannel &) = delete;
    SshCommandChannel &operator=(const SshCommandChannel &) = delete;

    // Connects, checks the host key and records it on first contact. The login waits for the first command.
    // With `via`, the connection goes through that jump host, and a failure that came of the jump host's
    // names it.
    QCoro::Task<> open(QString address, int port, QString userName, SshCredentials credentials,
                       std::shared_ptr<JumpHop> via = {});
    // The same for a login with a password.
    QCoro::Task<> open(QString address, int port, QString userName, QString password);
    // Runs the words, each quoted for the remote shell, with `input` on standard input; returns standard
    // error, then standard output (each whole: sudo's prompt never splits a line of the command's). The exit
    // status is not read. The command fails when its output has not ended within `timeout` (default: the limits'
    // commandTimeout).
    QCoro::Task<QByteArray> runCommand(QStringList words, QByteArray input,
                                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Runs several commands at once on this connection, each with the same input and the limits'
    // commandTimeout. A failed login throws; a failure of one command is its outcome.
    QCoro::Task<QList<Outcome>> runCommands(QList<QStringList> commands, QByteArray input,
                                            std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // The same with each command's own input: what sudo reads goes to sudo's commands alone.
    struct Request {
        QStringList words;
        QByteArray input;
    };
    QCoro::Task<QList<Outcome>> runRequests(QList<Request> requests,
                                            std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Ends the connection without a disconnect message.
    QCoro::Task<> close();

    // Starts the words, each quoted for the remote shell, as a command that keeps running on this
    // connection (the watcher of a server's services), with `input` on its standard input.
    QCoro::Task<> startStream(QStringList words, QByteArray input);
    // What the command said next, beyond the lines "." that show it lives; nothing when wake() came
    // first. Throws VelkoraError (LostConnection) when the connection or the command ended, no whole line
    // came for `silence`, or a line ran past 64 KiB. The connection is lent to a poll loop meanwhile (no other
    // job of it runs, and no thread waits for it alone): an idle watch costs no wake-ups of its own.
    QCoro::Task<QByteArray> nextStreamOutput(std::chrono::milliseconds silence);
    // Ends a waiting nextStreamOutput at once; from the user-interface thread.
    void wake();

    // Descriptors the connection holds of the process's budget.
    int descriptors() const { return m_descriptors.descriptors(); }

    // Where host keys are recorded: $XDG_DATA_HOME/Velkora/known_hosts.
    static QString knownHostsPath();

private:
    using SessionSlot = std::unique_ptr<SshSession>;
    // Runs `job` as the connection's next job with its slot and awaits its result or failure.
    template <typename Result> QCoro::Task<Result> onWorker(std::function<Result(SessionSlot &)> job);

    const SshLimits m_limits;
    std::shared_ptr<SshWorker> m_worker;
    std::shared_ptr<SessionSlot> m_session; // touched only on the worker thread
    std::shared_ptr<JumpHop> m_via;
    // Ends a waiting nextStreamOutput; shared with the poll loop the wait is on.
    std::shared_ptr<StreamPoller::Alarm> m_alarm = std::make_shared<StreamPoller::Alarm>();
    DescriptorBudget::Share m_descriptors{DescriptorBudget::kPerConnection, false};
};
