#include "remote/JumpHop.h"

#include "remote/DescriptorBudget.h"
#include "remote/HostKeyChange.h"
#include "remote/SshSession.h"

#include <QRegularExpression>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <libssh/libssh.h>
#include <libssh/server.h> // ssh_send_keepalive(), usable by clients too
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using HopClock = std::chrono::steady_clock;

// How long the hop's thread sleeps in poll when nothing happens; new requests wake it at once. Short:
// libssh's connectors can keep bytes that no poll event announces (seen with a jump host reached through
// another, whose server's handshake then stalled), so the thread looks again this often.
constexpr int kHopPollMilliseconds = 50;
// The reasons RFC 4254 gives for a refused channel open, as libssh quotes them: "error (1)".
constexpr int kAdministrativelyProhibited = 1;
constexpr int kConnectFailed = 2;

int drainHopWake(socket_t fd, int, void *) {
    quint64 count = 0;
    while (read(fd, &count, sizeof count) > 0) {
    }
    return 0;
}

} // namespace

// A request for a socket to a server behind the hop, and its answer.
struct TunnelRequest {
    QString address;
    int port = 0;
    bool answered = false;
    bool abandoned = false; // the asker gave up waiting: an answer that comes is closed at once
    int socket = -1;
    std::exception_ptr failure;
};

// What the asking threads and the hop's thread share; the thread holds it for as long as it runs.
struct JumpHopState {
    JumpHopState(QString address, QString knownHostsPath, SshLimits limits, std::shared_ptr<JumpHop> via)
        : address(std::move(address))
        , knownHostsPath(std::move(knownHostsPath))
        , limits(limits)
        , via(std::move(via))
        , wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~JumpHopState() {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    JumpHopState(const JumpHopState &) = delete;
    JumpHopState &operator=(const JumpHopState &) = delete;

    const QString address;
    const QString knownHostsPath;
    const SshLimits limits;
    std::shared_ptr<JumpHop> via;
    const int wakeFd;
    // The thread's connection to the hop and its eventfd; each tunnel's end is its server's connection's.
    const DescriptorBudget::Share descriptors{DescriptorBudget::kPerHop, true};

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<SshSession::Endpoint> login;
    std::exception_ptr failure;
    bool stopping = false;
    std::deque<std::shared_ptr<TunnelRequest>> requests;

    QString viaText(const QString &what) const { return Texts::tr("via %1: %2").arg(address, what); }
    void wake() const {
        const quint64 one = 1;
        if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0) {
            // a full counter wakes the thread all the same
        }
    }
    // A failure at this hop as its servers report it; one that an earlier hop gave already names that hop.
    std::exception_ptr atThisHop(const VelkoraError &failure, bool fromEarlierHop) const {
        if (fromEarlierHop)
            return std::make_exception_ptr(failure);
        if (const auto *changed = dynamic_cast<const HostKeyChanged *>(&failure))
            return std::make_exception_ptr(HostKeyChanged(viaText(failure.message()), changed->change()));
        return std::make_exception_ptr(VelkoraError(viaText(failure.message()), failure.kind()));
    }
    void answer(TunnelRequest &request, int socket, std::exception_ptr failure) {
        std::lock_guard lock(mutex);
        if (request.abandoned && socket >= 0)
            ::close(socket);
        request.answered = true;
        request.socket = request.abandoned ? -1 : socket;
        request.failure = std::move(failure);
        changed.notify_all();
    }
    void failAll(const std::exception_ptr &why) {
        std::deque<std::shared_ptr<TunnelRequest>> pending;
        {
            std::lock_guard lock(mutex);
            failure = why;
            pending.swap(requests);
        }
        for (const auto &request : pending)
            answer(*request, -1, why);
    }
};

namespace {

// One server's channel on the hop, and the socket pair end the hop's thread pumps it to.
struct HopTunnel {
    std::shared_ptr<TunnelRequest> request;
    ssh_channel channel = nullptr;
    bool open = false;
    HopClock::time_point deadline;
    int ours = -1;
    ssh_connector toSocket = nullptr;
    ssh_connector toChannel = nullptr;

    void release(ssh_event event) {
        for (ssh_connector *connector : {&toSocket, &toChannel}) {
            if (*connector) {
                ssh_event_remove_connector(event, *connector);
                ssh_connector_free(*connector);
                *connector = nullptr;
            }
        }
        if (channel) {
            ssh_channel_free(channel);
            channel = nullptr;
        }
        if (ours >= 0) {
            ::close(ours);
            ours = -1;
        }
    }
    // Whether the server's session closed its end: the channel has nothing more to carry to it.
    bool serverSideClosed() const {
        pollfd peer{ours, POLLRDHUP, 0};
        return poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
};

// Why the jump host refused a channel to `address`:`port`, from libssh's words for the server's reason.
QString refusalText(const QString &error, const QString &address, int port) {
    static const QRegularExpression reason(QStringLiteral("error \\((\\d+)\\)\\s*(.*)$"));
    const auto match = reason.match(error);
    const int code = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (code == kAdministrativelyProhibited)
        return Texts::tr("forwarding refused");
    if (code == kConnectFailed)
        return Texts::tr("%1:%2 cannot be reached from it (%3)").arg(address).arg(port).arg(match.captured(2));
    return Texts::tr("cannot open a channel to %1:%2: %3").arg(address).arg(port).arg(error);
}

void runHop(const std::shared_ptr<JumpHopState> &state) {
    {
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->login || state->failure || state->stopping; });
        if (!state->login)
            return;
    }
    SshSession session(*state->login, state->knownHostsPath, state->limits);
    ssh_session raw = nullptr;
    try {
        session.connect();
        raw = session.loggedInSession();
    } catch (const VelkoraError &failure) {
        // The socket to this hop came from the hop before it, whose failure names that hop already.
        const bool fromEarlierHop = state->via && state->via->failed();
        state->failAll(state->atThisHop(failure, fromEarlierHop));
        return;
    }
    ssh_set_blocking(raw, 0);
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, raw);
    ssh_event_add_fd(event, state->wakeFd, POLLIN, &drainHopWake, nullptr);
    std::vector<HopTunnel> tunnels;
    auto lastKeepAlive = HopClock::now();
    std::exception_ptr lost;
    for (;;) {
        std::deque<std::shared_ptr<TunnelRequest>> incoming;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping)
                break;
            incoming.swap(state->requests);
        }
        for (auto &request : incoming) {
            HopTunnel tunnel;
            tunnel.request = std::move(request);
            tunnel.deadline = HopClock::now() + state->limits.connectTimeout;
            tunnel.channel = ssh_channel_new(raw);
            if (!tunnel.channel) {
                state->answer(
                    *tunnel.request, -1,
                    std::make_exception_ptr(VelkoraError(state->viaText(QString::fromUtf8(ssh_get_error(raw))))));
                continue;
            }
            tunnels.push_back(std::move(tunnel));
        }
        for (HopTunnel &tunnel : tunnels) {
            if (tunnel.open || !tunnel.channel)
                continue;
            const TunnelRequest &request = *tunnel.request;
            const std::string host = request.address.toStdString();
            const int result = ssh_channel_open_forward(tunnel.channel, host.c_str(), request.port, "127.0.0.1", 0);
            if (result == SSH_AGAIN) {
                if (HopClock::now() > tunnel.deadline) {
                    tunnel.release(event);
                    state->answer(
                        *tunnel.request, -1,
                        std::make_exception_ptr(VelkoraError(
                            state->viaText(
                                Texts::tr("no answer about %1:%2 within %3 s")
                                    .arg(request.address)
                                    .arg(request.port)
                                    .arg(std::chrono::duration<double>(state->limits.connectTimeout).count())),
                            FailureKind::TimedOut)));
                }
                continue;
            }
            if (result != SSH_OK) {
                const QString error = QString::fromUtf8(ssh_get_error(raw));
                tunnel.release(event);
                const FailureKind kind =
                    error.contains(QStringLiteral("error (2)")) ? FailureKind::Refused : FailureKind::Other;
                state->answer(*tunnel.request, -1,
                              std::make_exception_ptr(VelkoraError(
                                  state->viaText(refusalText(error, request.address, request.port)), kind)));
                continue;
            }
            int pair[2] = {-1, -1};
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
                tunnel.release(event);
                state->answer(
                    *tunnel.request, -1,
                    std::make_exception_ptr(VelkoraError(state->viaText(QString::fromLocal8Bit(strerror(errno))))));
                continue;
            }
            tunnel.open = true;
            tunnel.ours = pair[0];
            tunnel.toSocket = ssh_connector_new(raw);
            ssh_connector_set_in_channel(tunnel.toSocket, tunnel.channel, SSH_CONNECTOR_STDOUT);
            ssh_connector_set_out_fd(tunnel.toSocket, tunnel.ours);
            tunnel.toChannel = ssh_connector_new(raw);
            ssh_connector_set_in_fd(tunnel.toChannel, tunnel.ours);
            ssh_connector_set_out_channel(tunnel.toChannel, tunnel.channel, SSH_CONNECTOR_STDOUT);
            ssh_event_add_connector(event, tunnel.toSocket);
            ssh_event_add_connector(event, tunnel.toChannel);
            state->answer(*tunnel.request, pair[1], nullptr);
        }
        // A tunnel ends when either side is done: the server's session closed its socket, or the jump
        // host's connection to the server ended (what it sent has reached the socket by then).
        for (HopTunnel &tunnel : tunnels) {
            if (tunnel.open && (tunnel.serverSideClosed() || ssh_channel_is_closed(tunnel.channel) ||
                                ssh_channel_poll(tunnel.channel, 0) == SSH_EOF))
                tunnel.release(event);
        }
        std::erase_if(tunnels, [](const HopTunnel &tunnel) { return !tunnel.channel; });
        if (HopClock::now() - lastKeepAlive >= state->limits.keepAliveInterval) {
            ssh_send_keepalive(raw);
            lastKeepAlive = HopClock::now();
        }
        if (ssh_event_dopoll(event, kHopPollMilliseconds) == SSH_ERROR || !ssh_is_connected(raw)) {
            lost = std::make_exception_ptr(VelkoraError(
                state->viaText(
                    Texts::tr("the connection to it was lost: %1").arg(QString::fromUtf8(ssh_get_error(raw)))),
                FailureKind::LostConnection));
            break;
        }
    }
    if (!lost)
        lost = std::make_exception_ptr(
            VelkoraError(state->viaText(Texts::tr("the connection to it was closed")), FailureKind::LostConnection));
    // Marked failed before the sockets close, so that the servers that lose them tell why.
    state->failAll(lost);
    for (HopTunnel &tunnel : tunnels) {
        if (!tunnel.open)
            state->answer(*tunnel.request, -1, lost);
        tunnel.release(event);
    }
    ssh_event_remove_fd(event, state->wakeFd);
    ssh_event_remove_session(event, raw);
    ssh_event_free(event);
}

} // namespace

JumpHop::JumpHop(QString address, QString knownHostsPath, SshLimits limits, std::shared_ptr<JumpHop> via)
    : m_address(address)
    , m_state(std::make_shared<JumpHopState>(std::move(address), std::move(knownHostsPath), limits, std::move(via))) {
    std::thread([state = m_state] { runHop(state); }).detach();
}

JumpHop::~JumpHop() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    m_state->wake();
}

void JumpHop::supply(SshSession::Endpoint login) {
    {
        std::lock_guard lock(m_state->mutex);
        login.via = m_state->via;
        m_state->login = std::move(login);
    }
    m_state->changed.notify_all();
}

void JumpHop::refuse(const VelkoraError &why) {
    m_state->failAll(m_state->atThisHop(why, false));
    m_state->changed.notify_all();
}

int JumpHop::tunnelTo(const QString &address, int port) {
    auto request = std::make_shared<TunnelRequest>();
    request->address = address;
    request->port = port;
    std::unique_lock lock(m_state->mutex);
    if (m_state->failure)
        std::rethrow_exception(m_state->failure);
    m_state->requests.push_back(request);
    m_state->wake();
    // The keyring and the operator (a key file's passphrase) take what time they take; once the login is
    // there, the connection to the hop and then the channel each come within the connect limit.
    m_state->changed.wait(lock, [&] { return m_state->login || m_state->failure; });
    const bool answered =
        m_state->changed.wait_for(lock, 2 * m_state->limits.connectTimeout, [&] { return request->answered; });
    if (!answered) {
        request->abandoned = true;
        throw VelkoraError(
            m_state->viaText(Texts::tr("no answer within %1 s")
                                 .arg(std::chrono::duration<double>(2 * m_state->limits.connectTimeout).count())),
            FailureKind::TimedOut);
    }
    if (request->failure)
        std::rethrow_exception(request->failure);
    return request->socket;
}

bool JumpHop::failed() const {
    std::lock_guard lock(m_state->mutex);
    return bool(m_state->failure);
}

std::exception_ptr JumpHop::explain(std::exception_ptr failure) const {
    std::exception_ptr hopFailure;
    {
        std::lock_guard lock(m_state->mutex);
        hopFailure = m_state->failure;
    }
    if (!hopFailure)
        return failure;
    try {
        std::rethrow_exception(failure);
    } catch (const VelkoraError &error) {
        if (error.kind() == FailureKind::LostConnection || error.kind() == FailureKind::TimedOut)
            return hopFailure;
    } catch (...) {
    }
    return failure;
}

QString JumpHop::via(const QString &what) const {
    return m_state->viaText(what);
}
