#include "remote/SshCommandChannel.h"

#include "remote/JumpHop.h"
#include "remote/ShellQuote.h"
#include "remote/SshSession.h"
#include "remote/SshWorker.h"
#include "store/VelkoraError.h"

#include <QCoroFuture>
#include <QPromise>
#include <QStandardPaths>

SshCommandChannel::SshCommandChannel(SshLimits limits)
    : m_limits(limits)
    , m_session(std::make_shared<std::unique_ptr<SshSession>>()) {
    m_worker = SshWorker::lease(m_limits.keepAliveInterval, [session = m_session] {
        if (*session)
            (*session)->keepAlive();
    });
}

SshCommandChannel::~SshCommandChannel() {
    wake(); // a watch waiting on the worker ends first
    // The session is destroyed in a job because the slot may be touched only on the worker; the
    // captured pointer keeps the slot alive after the channel is gone.
    m_worker->post([session = m_session] { session->reset(); });
    m_worker->release();
}

QString SshCommandChannel::knownHostsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velkora/known_hosts");
}

// Throws before open() and after close(), when the slot is null, so that no command dereferences
// it.
static SshSession &openSession(std::unique_ptr<SshSession> &slot) {
    if (!slot)
        throw VelkoraError(Texts::tr("The connection is not open."));
    return *slot;
}

// A failure of a server behind a jump host names the hop when the hop broke off.
template <typename Result>
static void failWith(QPromise<Result> &promise, const std::shared_ptr<JumpHop> &via,
                     const std::exception_ptr &failure) {
    promise.setException(via ? via->explain(failure) : failure);
}

template <typename Result> QCoro::Task<Result> SshCommandChannel::onWorker(std::function<Result(SessionSlot &)> job) {
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    m_worker->post([promise, job = std::move(job), session = m_session, via = m_via] {
        try {
            if constexpr (std::is_void_v<Result>)
                job(*session);
            else
                promise->addResult(job(*session));
        } catch (...) {
            failWith(*promise, via, std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

QCoro::Task<> SshCommandChannel::open(QString address, int port, QString userName, QString password) {
    co_await open(std::move(address), port, std::move(userName), SshCredentials::withPassword(std::move(password)));
}

QCoro::Task<> SshCommandChannel::open(QString address, int port, QString userName, SshCredentials credentials,
                                      std::shared_ptr<JumpHop> via) {
    m_via = via;
    if (m_via)
        m_descriptors.grow(DescriptorBudget::kPerTunnel);
    SshSession::Endpoint endpoint{std::move(address), port, std::move(userName), std::move(credentials),
                                  std::move(via)};
    // Lambdas are named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    std::function<void(SessionSlot &)> connect = [endpoint = std::move(endpoint), knownHosts = knownHostsPath(),
                                                  limits = m_limits](SessionSlot &slot) {
        slot = std::make_unique<SshSession>(endpoint, knownHosts, limits);
        slot->connect();
    };
    co_await onWorker<void>(std::move(connect));
}

QCoro::Task<QByteArray> SshCommandChannel::runCommand(QStringList words, QByteArray input,
                                                      std::optional<std::chrono::milliseconds> timeout) {
    QList<QStringList> commands;
    commands.append(std::move(words));
    const QList<Outcome> outcomes = co_await runCommands(std::move(commands), std::move(input), timeout);
    // One command went in, so the first outcome is its own. Its failure is thrown here, and the
    // caller meets it the same way as a failed login.
    if (const auto *failure = std::get_if<VelkoraError>(&outcomes.first()))
        throw *failure;
    co_return std::get<QByteArray>(outcomes.first());
}

QCoro::Task<QList<SshCommandChannel::Outcome>>
SshCommandChannel::runCommands(QList<QStringList> commands, QByteArray input,
                               std::optional<std::chrono::milliseconds> timeout) {
    QList<Request> requests;
    for (QStringList &words : commands)
        requests.append({std::move(words), input});
    co_return co_await runRequests(std::move(requests), timeout);
}

QCoro::Task<QList<SshCommandChannel::Outcome>>
SshCommandChannel::runRequests(QList<Request> requests, std::optional<std::chrono::milliseconds> timeout) {
    std::vector<SshSession::Command> prepared;
    for (const Request &request : requests)
        prepared.push_back(
            {ShellQuote::command(request.words), request.input, timeout.value_or(m_limits.commandTimeout)});
    std::function<QList<Outcome>(SessionSlot &)> run = [prepared = std::move(prepared),
                                                        via = m_via](SessionSlot &slot) {
        std::vector<Outcome> outcomes = openSession(slot).run(prepared);
        if (via) {
            for (Outcome &outcome : outcomes) {
                if (const auto *failure = std::get_if<VelkoraError>(&outcome)) {
                    try {
                        std::rethrow_exception(via->explain(std::make_exception_ptr(*failure)));
                    } catch (const VelkoraError &explained) {
                        outcome = explained;
                    }
                }
            }
        }
        return QList<Outcome>(std::make_move_iterator(outcomes.begin()), std::make_move_iterator(outcomes.end()));
    };
    co_return co_await onWorker<QList<Outcome>>(std::move(run));
}

QCoro::Task<> SshCommandChannel::close() {
    std::function<void(SessionSlot &)> drop = [](SessionSlot &slot) { slot.reset(); };
    co_await onWorker<void>(std::move(drop));
}

QCoro::Task<> SshCommandChannel::startStream(QStringList words, QByteArray input) {
    SshSession::Command command{ShellQuote::command(words), std::move(input), m_limits.commandTimeout};
    std::function<void(SessionSlot &)> start = [command = std::move(command)](SessionSlot &slot) {
        openSession(slot).startStream(command);
    };
    co_await onWorker<void>(std::move(start));
}

QCoro::Task<QByteArray> SshCommandChannel::nextStreamOutput(std::chrono::milliseconds silence) {
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    m_worker->postLending(
        [promise, silence, session = m_session, via = m_via, alarm = m_alarm](const SshWorker::Done &done) {
            ssh_session_struct *raw = nullptr;
            try {
                raw = openSession(*session).beginStreamWait();
            } catch (...) {
                failWith(*promise, via, std::current_exception());
                promise->finish();
                return done();
            }
            // The slot keeps the session: no job of the connection, the only ones that reset it, runs meanwhile.
            SshSession *lent = session->get();
            auto outcome = std::make_shared<std::optional<SshSession::Outcome>>();
            StreamPoller::Wait wait;
            wait.session = raw;
            wait.ended = [lent, silence, outcome](StreamPoller::Clock::time_point now, bool woken) {
                *outcome = lent->streamWaitEnded(silence, now, woken);
                return outcome->has_value();
            };
            wait.deadline = [lent, silence] { return lent->streamSilentAt(silence); };
            wait.givenBack = [lent, outcome, promise, via, done, session] {
                lent->endStreamWait();
                if (const auto *failure = std::get_if<VelkoraError>(&**outcome))
                    failWith(*promise, via, std::make_exception_ptr(*failure));
                else
                    promise->addResult(std::get<QByteArray>(std::move(**outcome)));
                promise->finish();
                done();
            };
            StreamPoller::lend(std::move(wait), alarm);
        });
    co_return co_await future;
}

void SshCommandChannel::wake() {
    m_alarm->ring();
}
