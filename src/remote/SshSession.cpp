#include "remote/SshSession.h"

#include "remote/HostKeyChange.h"
#include "remote/JumpHop.h"
#include "remote/KeyboardInteractive.h"
#include "remote/KnownHosts.h"
#include "remote/OneKeyAgent.h"
#include "remote/SshAgent.h"
#include "remote/UserCertificate.h"
#include "store/VelkoraError.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h> // ssh_send_keepalive(), usable by clients too
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

// Offered in this order. libssh lacks hmac-md5 and leaves it out of the offer.
constexpr const char *kKeyExchanges = "curve25519-sha256@libssh.org,ecdh-sha2-nistp521,ecdh-sha2-nistp384,"
                                      "ecdh-sha2-nistp256,diffie-hellman-group-exchange-sha256,"
                                      "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,"
                                      "diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
constexpr const char *kHostKeyTypes = "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa,ecdsa-sha2-nistp521,"
                                      "ecdsa-sha2-nistp384,ecdsa-sha2-nistp256";
constexpr const char *kTransportCiphers = "aes128-ctr,aes128-cbc,aes256-ctr,aes256-cbc";
constexpr const char *kMacs = "hmac-sha1,hmac-sha2-256,hmac-sha2-512,hmac-md5";
constexpr int kPollMilliseconds = 50;
// How long a finished channel waits for the server's close before it is dropped anyway.
constexpr std::chrono::seconds kCloseWait{2};
// A server whose MaxSessions is lower than our channels at once refuses the extra opens. A refused
// command waits for a channel of ours to close and tries again; a refusal soon after one of ours closed
// may come before the server has freed that session, so it waits this long first.
constexpr std::chrono::milliseconds kRefusalPause{100};
constexpr std::chrono::seconds kRecentlyClosed{1};
// Each refusal lowers the limit we learned, so this only bounds a server that keeps changing its mind.
constexpr int kMaxRefusalsPerCommand = 8;
// Rounds of keyboard-interactive questions in one login: PAM's password question, then its last word.
constexpr int kMostQuestionRounds = 8;

using Clock = std::chrono::steady_clock;

QString lastError(ssh_session session) {
    return QString::fromUtf8(ssh_get_error(session));
}

// One command on its own exec channel, driven step by step so that several run at once.
struct ChannelRun {
    enum class Step { Waiting, Opening, Executing, Reading, Done };

    const SshSession::Command *command = nullptr;
    ssh_channel channel = nullptr;
    Step step = Step::Waiting;
    // A refused open waits for a slot again, but not before this.
    Clock::time_point notBefore;
    int refusals = 0;
    Clock::time_point deadline;
    qsizetype maxOutputBytes = 0;
    QByteArray output;
    // Kept apart from `output`: the server sends each stream in its own pieces, so in arrival order sudo's
    // prompt could land in the middle of a long line of systemctl's.
    QByteArray errorOutput;
    bool tooLarge = false;
    bool ended = false;
    bool remoteClosed = false;
    // The server confirmed the channel: it counts against the server's sessions until both sides closed it.
    bool opened = false;
    std::optional<Clock::time_point> releasedAt;
    Clock::time_point closeDeadline;
    std::optional<VelkoraError> failure;
    ssh_channel_callbacks_struct callbacks{};

    ~ChannelRun() { release(); }
    // libssh keeps a channel that the server has not closed yet, and with it its callbacks: they
    // must go first, or the server's late end-of-file would land in memory that is gone. The close
    // itself is ssh_channel_free's: it sends one only for a channel the server confirmed. Closing a
    // refused or unanswered channel by hand would send end-of-file and close for remote channel 0, which
    // is another channel of ours or none, and the server would drop the connection.
    void release() {
        if (!channel)
            return;
        ssh_remove_channel_callbacks(channel, &callbacks);
        ssh_channel_free(channel);
        channel = nullptr;
        if (opened)
            releasedAt = Clock::now();
        opened = false;
    }
    void failWith(const QString &message, FailureKind kind = FailureKind::Other) {
        failure = VelkoraError(message, kind);
        step = Step::Done;
    }
    // The server frees a session only once its command has exited and both sides have closed the
    // channel; until then the channel still counts against the server's limit of sessions.
    void finishChannel() {
        if (failure) {
            release();
            return;
        }
        ssh_channel_close(channel);
        closeDeadline = Clock::now() + kCloseWait;
    }
    bool holdsSlot() const { return step != Step::Waiting && (step != Step::Done || channel); }

    static int onData(ssh_session, ssh_channel, void *data, uint32_t length, int isStderr, void *userdata) {
        auto *run = static_cast<ChannelRun *>(userdata);
        if (run->output.size() + run->errorOutput.size() + qsizetype(length) > run->maxOutputBytes)
            run->tooLarge = true;
        else
            (isStderr ? run->errorOutput : run->output).append(static_cast<const char *>(data), qsizetype(length));
        return int(length);
    }
    // Standard error first: sudo's prompt and complaints come before the command it runs has printed anything.
    QByteArray takeOutput() {
        errorOutput.append(output);
        output.clear();
        return std::exchange(errorOutput, {});
    }
    static void onEof(ssh_session, ssh_channel, void *userdata) { static_cast<ChannelRun *>(userdata)->ended = true; }
    static void onClose(ssh_session, ssh_channel, void *userdata) {
        auto *run = static_cast<ChannelRun *>(userdata);
        run->ended = true;
        run->remoteClosed = true;
    }
};

} // namespace

// A command that keeps running: its output, and whether it, or the connection, ended. Only whole lines
// count as a sign of life (the watcher's heartbeat is a line "."), and a line that never ends is bounded.
struct StreamChannel {
    static constexpr qsizetype kMostUnbrokenBytes = qsizetype{64} * 1024;

    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    QByteArray output;
    // The bytes at the end of `output` that no line feed has ended yet.
    qsizetype unbroken = 0;
    bool overlong = false;
    bool ended = false;
    Clock::time_point lastHeard = Clock::now();

    ~StreamChannel() {
        if (!channel)
            return;
        ssh_remove_channel_callbacks(channel, &callbacks);
        ssh_channel_free(channel);
    }
    StreamChannel() = default;
    StreamChannel(const StreamChannel &) = delete;
    StreamChannel &operator=(const StreamChannel &) = delete;

    static int onData(ssh_session, ssh_channel, void *data, uint32_t length, int, void *userdata) {
        auto *stream = static_cast<StreamChannel *>(userdata);
        if (stream->overlong)
            return int(length); // the watch fails; what comes after is dropped
        const QByteArrayView bytes(static_cast<const char *>(data), qsizetype(length));
        if (const qsizetype lineEnd = bytes.lastIndexOf('\n'); lineEnd >= 0) {
            stream->lastHeard = Clock::now();
            stream->unbroken = bytes.size() - lineEnd - 1;
        } else {
            stream->unbroken += bytes.size();
        }
        stream->overlong = stream->unbroken > kMostUnbrokenBytes;
        if (!stream->overlong)
            stream->output.append(bytes);
        return int(length);
    }
    static void onEnd(ssh_session, ssh_channel, void *userdata) {
        static_cast<StreamChannel *>(userdata)->ended = true;
    }
};

SshSession::SshSession(Endpoint endpoint, QString knownHostsPath, SshLimits limits)
    : m_endpoint(std::move(endpoint))
    , m_knownHostsPath(std::move(knownHostsPath))
    , m_limits(limits) {}

SshSession::~SshSession() {
    drop();
}

QString SshSession::location() const {
    return QStringLiteral("%1:%2").arg(m_endpoint.address).arg(m_endpoint.port);
}

void SshSession::fail(const QString &what, FailureKind kind) const {
    throw VelkoraError(what, kind);
}

// libssh reports a failed connect with the system's words and no code of its own: the system's own
// text for the error tells the cases apart, and the clock tells a timeout.
static FailureKind connectFailureKind(const QString &error, bool outOfTime) {
    if (error.contains(QString::fromLocal8Bit(strerror(ECONNREFUSED)), Qt::CaseInsensitive))
        return FailureKind::Refused;
    if (outOfTime || error.contains(QLatin1String("Timeout"), Qt::CaseInsensitive) ||
        error.contains(QString::fromLocal8Bit(strerror(ETIMEDOUT)), Qt::CaseInsensitive))
        return FailureKind::TimedOut;
    if (error.contains(QLatin1String("disconnected"), Qt::CaseInsensitive) ||
        error.contains(QString::fromLocal8Bit(strerror(ECONNRESET)), Qt::CaseInsensitive))
        return FailureKind::LostConnection;
    return FailureKind::Other;
}

void SshSession::connect() {
    m_session = ssh_new();
    if (!m_session)
        fail(Texts::tr("Cannot create an SSH session."));
    const std::string host = m_endpoint.address.toStdString();
    const std::string user = m_endpoint.userName.toStdString();
    const std::string knownHosts = m_knownHostsPath.toStdString();
    const int port = m_endpoint.port;
    const long timeoutMs = long(m_limits.connectTimeout.count());
    const long seconds = timeoutMs / 1000;
    const long microseconds = (timeoutMs % 1000) * 1000;
    // The user's ~/.ssh/config must not change what we offer or weaken the host-key check.
    const bool processConfig = false;
    const int strictHostKeyCheck = 1;
    const struct {
        ssh_options_e option;
        const void *value;
    } options[] = {
        {SSH_OPTIONS_PROCESS_CONFIG, &processConfig},
        {SSH_OPTIONS_HOST, host.c_str()},
        {SSH_OPTIONS_PORT, &port},
        {SSH_OPTIONS_USER, user.c_str()},
        {SSH_OPTIONS_TIMEOUT, &seconds},
        {SSH_OPTIONS_TIMEOUT_USEC, &microseconds},
        {SSH_OPTIONS_STRICTHOSTKEYCHECK, &strictHostKeyCheck},
        {SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()},
        {SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.c_str()},
        {SSH_OPTIONS_KEY_EXCHANGE, kKeyExchanges},
        {SSH_OPTIONS_HOSTKEYS, kHostKeyTypes},
        {SSH_OPTIONS_CIPHERS_C_S, kTransportCiphers},
        {SSH_OPTIONS_CIPHERS_S_C, kTransportCiphers},
        {SSH_OPTIONS_HMAC_C_S, kMacs},
        {SSH_OPTIONS_HMAC_S_C, kMacs},
        {SSH_OPTIONS_COMPRESSION, "no"},
    };
    for (const auto &[option, value] : options) {
        if (ssh_options_set(m_session, option, value) < 0)
            fail(Texts::tr("Cannot prepare the connection to %1: %2").arg(location(), lastError(m_session)));
    }

    // Through a jump host: its channel is the socket, and known_hosts still names the server by its address.
    if (m_endpoint.via) {
        const int socket = m_endpoint.via->tunnelTo(m_endpoint.address, port);
        if (ssh_options_set(m_session, SSH_OPTIONS_FD, &socket) < 0) {
            ::close(socket);
            fail(Texts::tr("Cannot prepare the connection to %1: %2").arg(location(), lastError(m_session)));
        }
    }
    QDir().mkpath(QFileInfo(m_knownHostsPath).absolutePath());
    const auto connectStart = Clock::now();
    if (ssh_connect(m_session) != SSH_OK) {
        const QString error = lastError(m_session);
        fail(error, connectFailureKind(error, Clock::now() - connectStart >= m_limits.connectTimeout));
    }
    checkHostKey();
}

void SshSession::checkHostKey() {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK)
        fail(Texts::tr("Connection closed before authentication: %1").arg(lastError(m_session)));
    char *base64 = nullptr;
    const int exported = ssh_pki_export_pubkey_base64(key, &base64);
    ssh_key_free(key);
    if (exported != SSH_OK)
        fail(Texts::tr("Cannot read the host key of %1: %2").arg(location(), lastError(m_session)));
    HostKeyChange change;
    change.address = m_endpoint.address;
    change.port = m_endpoint.port;
    change.offeredKeyBase64 = QString::fromLatin1(base64);
    ssh_string_free_char(base64);
    const QByteArray blob = QByteArray::fromBase64(change.offeredKeyBase64.toLatin1());
    change.offeredKeyType = KnownHosts::blobType(blob);
    change.offeredFingerprint = KnownHosts::fingerprint(blob);
    change.knownHostsPath = m_knownHostsPath;
    const QString &keyType = change.offeredKeyType;
    const QString &fingerprint = change.offeredFingerprint;
    const QString file = QDir::toNativeSeparators(m_knownHostsPath);
    // The refusal carries both keys, so that the operator can compare them and trust the new one.
    const auto refusal = [&](const QString &message) {
        try {
            if (const auto recorded = KnownHosts(m_knownHostsPath).recordedKey(change.address, change.port)) {
                change.recordedKeyType = recorded->type;
                change.recordedFingerprint = KnownHosts::fingerprint(recorded->blob);
            }
        } catch (const VelkoraError &) {
            // Unreadable now though libssh just read it: the review shows no recorded key.
        }
        return HostKeyChanged(message, change);
    };
    switch (ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
        throw refusal(Texts::tr("Host key for %1 changed (%2 %3); refusing to connect. If the server was reinstalled, "
                                "remove its line from %4.")
                          .arg(location(), keyType, fingerprint, file));
    case SSH_KNOWN_HOSTS_OTHER:
        throw refusal(Texts::tr("Host %1 offered a %2 key (%3), but %4 holds a key of another type for it; refusing "
                                "to connect. If the server was reinstalled, remove its line from %4.")
                          .arg(location(), keyType, fingerprint, file));
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
        // First contact: trust this key from now on.
        std::lock_guard lock(KnownHosts::writeLock());
        if (ssh_session_update_known_hosts(m_session) != SSH_OK)
            fail(Texts::tr("Cannot record the host key of %1 in %2: %3").arg(location(), file, lastError(m_session)));
        return;
    }
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    fail(Texts::tr("Cannot check the host key of %1 against %2: %3").arg(location(), file, lastError(m_session)));
}

void SshSession::login() {
    if (m_loginFailure)
        throw *m_loginFailure;
    if (m_loggedIn)
        return;
    try {
        const SshCredentials &credentials = m_endpoint.credentials;
        const QString &user = m_endpoint.userName;
        switch (credentials.kind) {
        case LoginMethod::Kind::Password:
            requireLoggedIn(loginWithPassword(), Texts::tr("All authentication methods failed"),
                            FailureKind::LoginRefused);
            break;
        case LoginMethod::Kind::Agent: {
            // The agent that was just asked, whatever SSH_AUTH_SOCK says by the time libssh looks.
            const SshAgent::Found agent = SshAgent::find(m_limits.connectTimeout);
            if (ssh_options_set(m_session, SSH_OPTIONS_IDENTITY_AGENT, agent.socketPath.constData()) < 0)
                fail(lastError(m_session));
            requireLoggedIn(ssh_userauth_agent(m_session, nullptr),
                            Texts::tr("%1 took none of the keys in the SSH agent for the user %2 (the agent holds %3).")
                                .arg(location(), user)
                                .arg(agent.keys.size()),
                            FailureKind::AgentKeysRefused);
            break;
        }
        case LoginMethod::Kind::KeyFile: {
            const PrivateKeyFile::Facts &key = credentials.key.facts;
            if (const auto certificateRefusal = UserCertificate::refusalFor(key.path, user))
                fail(*certificateRefusal, FailureKind::KeyRefused);
            const QString refusal = Texts::tr("%1 refused the key of %2 (%3 %4) for the user %5.")
                                        .arg(location(), key.path, key.keyType, key.fingerprint, user);
            if (credentials.key.agentSocket.isEmpty()) {
                requireLoggedIn(ssh_userauth_publickey(m_session, nullptr, credentials.key.key.get()), refusal,
                                FailureKind::KeyRefused);
                break;
            }
            // The agent holds the file's key: it signs, offered as the file's key alone.
            OneKeyAgent agent(credentials.key.agentSocket, key.publicKey, m_limits.connectTimeout);
            const int agentEnd = agent.takeClientEnd();
            if (agentEnd < 0 || ssh_set_agent_socket(m_session, agentEnd) != SSH_OK) {
                if (agentEnd >= 0)
                    ::close(agentEnd);
                fail(Texts::tr("Cannot reach the SSH agent that holds the key of %1.").arg(key.path));
            }
            requireLoggedIn(ssh_userauth_agent(m_session, nullptr), refusal, FailureKind::KeyRefused);
            break;
        }
        }
        m_loggedIn = true;
    } catch (const VelkoraError &failure) {
        m_loginFailure = failure;
        throw;
    }
}

// "password", then "none"; a server that offers the password only as a keyboard-interactive question (PAM)
// gets it there instead of "none".
int SshSession::loginWithPassword() {
    const QString &password = m_endpoint.credentials.password;
    const int result = ssh_userauth_password(m_session, nullptr, password.toStdString().c_str());
    if (result == SSH_AUTH_SUCCESS || result == SSH_AUTH_ERROR)
        return result;
    const int offered = ssh_userauth_list(m_session, nullptr);
    if (result == SSH_AUTH_DENIED && (offered & SSH_AUTH_METHOD_INTERACTIVE) && !(offered & SSH_AUTH_METHOD_PASSWORD))
        return answerKeyboardInteractive(password);
    return ssh_userauth_none(m_session, nullptr);
}

int SshSession::answerKeyboardInteractive(const QString &password) {
    bool passwordGiven = false;
    for (int round = 0; round < kMostQuestionRounds; ++round) {
        const int result = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        if (result != SSH_AUTH_INFO)
            return result;
        QList<KeyboardInteractive::Prompt> prompts;
        const int count = ssh_userauth_kbdint_getnprompts(m_session);
        for (int i = 0; i < count; ++i) {
            char echo = 0;
            const char *text = ssh_userauth_kbdint_getprompt(m_session, unsigned(i), &echo);
            prompts.append({QString::fromUtf8(text), echo != 0});
        }
        const auto answers = KeyboardInteractive::answer(prompts, passwordGiven, password);
        if (const auto *question = std::get_if<QString>(&answers))
            fail(Texts::tr("%1 asked \"%2\" at login, which Velkora does not answer: it gives the stored password to "
                           "one password question, and nothing else.")
                     .arg(location(), *question),
                 FailureKind::LoginPrompt);
        const QStringList &given = std::get<QStringList>(answers);
        for (qsizetype i = 0; i < given.size(); ++i) {
            if (ssh_userauth_kbdint_setanswer(m_session, unsigned(i), given.at(i).toStdString().c_str()) < 0)
                fail(lastError(m_session));
        }
        passwordGiven = passwordGiven || !given.isEmpty();
    }
    fail(Texts::tr("%1 kept asking questions at login.").arg(location()), FailureKind::LoginPrompt);
}

void SshSession::requireLoggedIn(int result, const QString &refusal, FailureKind refusalKind) {
    if (result == SSH_AUTH_SUCCESS)
        return;
    if (result == SSH_AUTH_ERROR)
        fail(lastError(m_session), ssh_is_connected(m_session) ? FailureKind::Other : FailureKind::LostConnection);
    if (result == SSH_AUTH_PARTIAL && m_endpoint.credentials.kind != LoginMethod::Kind::Password)
        fail(Texts::tr("%1 took the key for the user %2, but asks for a second login as well, which Velkora does not "
                       "give with a key.")
                 .arg(location(), m_endpoint.userName),
             FailureKind::LoginRefused);
    fail(refusal, refusalKind);
}

std::vector<SshSession::Outcome> SshSession::run(const std::vector<Command> &commands) {
    if (!m_session)
        fail(Texts::tr("The connection to %1 is closed.").arg(location()));
    login();

    std::vector<std::unique_ptr<ChannelRun>> runs;
    for (const Command &command : commands) {
        auto run = std::make_unique<ChannelRun>();
        run->command = &command;
        run->maxOutputBytes = m_limits.maxOutputBytes;
        runs.push_back(std::move(run));
    }

    auto start = [&](ChannelRun &run) {
        run.step = ChannelRun::Step::Opening;
        run.deadline = Clock::now() + run.command->timeout;
        run.channel = ssh_channel_new(m_session);
        if (!run.channel)
            return run.failWith(lastError(m_session));
        run.callbacks.userdata = &run;
        run.callbacks.channel_data_function = &ChannelRun::onData;
        run.callbacks.channel_eof_function = &ChannelRun::onEof;
        run.callbacks.channel_close_function = &ChannelRun::onClose;
        ssh_callbacks_init(&run.callbacks);
        ssh_add_channel_callbacks(run.channel, &run.callbacks);
    };
    // A server that refuses a channel while others of ours are open (or have only just closed) has
    // reached its MaxSessions: the command waits for a slot, and the connection keeps to what the server
    // allowed. A refusal with no channel of ours open is the server's real answer. The server answers
    // opens in the order sent, and runs advance in that order, so the channels it accepted before this
    // refusal are known as opened here.
    auto waitForSlot = [&](ChannelRun &run) {
        if (ssh_get_error_code(m_session) != SSH_REQUEST_DENIED || !ssh_is_connected(m_session) ||
            run.refusals >= kMaxRefusalsPerCommand)
            return false;
        const auto now = Clock::now();
        int othersOpen = 0;
        bool recentlyClosed = false;
        for (const auto &other : runs) {
            if (other.get() == &run)
                continue;
            othersOpen += other->opened ? 1 : 0;
            recentlyClosed = recentlyClosed || (other->releasedAt && now - *other->releasedAt < kRecentlyClosed);
        }
        if (othersOpen == 0 && !recentlyClosed)
            return false;
        m_channelLimit = std::min(m_channelLimit, std::max(1, othersOpen));
        run.release();
        run.step = ChannelRun::Step::Waiting;
        run.notBefore = othersOpen == 0 ? now + kRefusalPause : now;
        ++run.refusals;
        return true;
    };
    auto advance = [&](ChannelRun &run) {
        using Step = ChannelRun::Step;
        if (run.step == Step::Opening) {
            const int result = ssh_channel_open_session(run.channel);
            if (result == SSH_ERROR) {
                if (waitForSlot(run))
                    return;
                return run.failWith(Texts::tr("Cannot open a channel: %1").arg(lastError(m_session)));
            }
            if (result == SSH_OK) {
                run.opened = true;
                run.step = Step::Executing;
            }
        }
        if (run.step == Step::Executing) {
            const std::string line = run.command->commandLine.toStdString();
            const int result = ssh_channel_request_exec(run.channel, line.c_str());
            if (result == SSH_ERROR)
                return run.failWith(Texts::tr("Failed to execute: %1").arg(lastError(m_session)));
            if (result != SSH_OK)
                return;
            // End-of-file right after the input: a program that asks again (sudo after a wrong password)
            // reads the end at once instead of waiting for the time limit.
            const QByteArray &input = run.command->input;
            if ((!input.isEmpty() &&
                 ssh_channel_write(run.channel, input.constData(), uint32_t(input.size())) != int(input.size())) ||
                ssh_channel_send_eof(run.channel) == SSH_ERROR)
                return run.failWith(Texts::tr("Cannot send the command's input: %1").arg(lastError(m_session)));
            run.step = Step::Reading;
        }
        if (run.step == Step::Reading) {
            if (run.tooLarge)
                return run.failWith(Texts::tr("The answer of %1 was larger than %2 MiB.")
                                        .arg(location())
                                        .arg(m_limits.maxOutputBytes / (qsizetype{1024} * 1024)));
            if (run.ended)
                run.step = Step::Done;
        }
        if (run.step != Step::Done && Clock::now() > run.deadline)
            run.failWith(Texts::tr("No complete answer from %1 within %2 s.")
                             .arg(location())
                             .arg(std::chrono::duration<double>(run.command->timeout).count()),
                         FailureKind::TimedOut);
    };
    auto isDone = [](const auto &run) { return run->step == ChannelRun::Step::Done; };

    ssh_set_blocking(m_session, 0);
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, m_session);
    for (;;) {
        const auto now = Clock::now();
        auto active = std::count_if(runs.begin(), runs.end(), [](const auto &run) { return run->holdsSlot(); });
        for (auto &run : runs) {
            if (active >= m_channelLimit)
                break;
            if (run->step == ChannelRun::Step::Waiting && now >= run->notBefore) {
                start(*run);
                ++active;
            }
        }
        for (auto &run : runs) {
            if (run->step == ChannelRun::Step::Waiting)
                continue;
            if (run->step != ChannelRun::Step::Done) {
                advance(*run);
                if (run->step == ChannelRun::Step::Done)
                    run->finishChannel();
            } else if (run->channel && (run->remoteClosed || Clock::now() > run->closeDeadline)) {
                run->release(); // room for the next command
            }
        }
        // Channels still closing when every answer is in are dropped with the run: they hold up nothing more.
        if (std::all_of(runs.begin(), runs.end(), isDone))
            break;
        if (ssh_event_dopoll(event, kPollMilliseconds) == SSH_ERROR || !ssh_is_connected(m_session)) {
            const QString reason = Texts::tr("The connection to %1 was lost: %2").arg(location(), lastError(m_session));
            for (auto &run : runs) {
                if (!isDone(run))
                    run->failWith(reason, FailureKind::LostConnection);
            }
            break;
        }
    }
    ssh_event_remove_session(event, m_session);
    ssh_event_free(event);
    ssh_set_blocking(m_session, 1);

    std::vector<Outcome> outcomes;
    outcomes.reserve(runs.size());
    for (auto &run : runs) {
        if (run->failure)
            outcomes.emplace_back(*run->failure);
        else
            outcomes.emplace_back(run->takeOutput());
    }
    return outcomes;
}

ssh_session_struct *SshSession::loggedInSession() {
    if (!m_session)
        fail(Texts::tr("The connection to %1 is closed.").arg(location()));
    login();
    return m_session;
}

void SshSession::keepAlive() {
    if (m_session && m_loggedIn)
        ssh_send_keepalive(m_session);
}

void SshSession::startStream(const Command &command) {
    if (!m_session)
        fail(Texts::tr("The connection to %1 is closed.").arg(location()));
    login();
    auto stream = std::make_unique<StreamChannel>();
    // Blocking here: each step waits at most the connect limit (the session's timeout).
    stream->channel = ssh_channel_new(m_session);
    if (!stream->channel || ssh_channel_open_session(stream->channel) != SSH_OK)
        fail(Texts::tr("Cannot open a channel: %1").arg(lastError(m_session)), FailureKind::LostConnection);
    stream->callbacks.userdata = stream.get();
    stream->callbacks.channel_data_function = &StreamChannel::onData;
    stream->callbacks.channel_eof_function = &StreamChannel::onEnd;
    stream->callbacks.channel_close_function = &StreamChannel::onEnd;
    ssh_callbacks_init(&stream->callbacks);
    ssh_add_channel_callbacks(stream->channel, &stream->callbacks);
    const std::string line = command.commandLine.toStdString();
    if (ssh_channel_request_exec(stream->channel, line.c_str()) != SSH_OK)
        fail(Texts::tr("Failed to execute: %1").arg(lastError(m_session)));
    const QByteArray &input = command.input;
    if ((!input.isEmpty() &&
         ssh_channel_write(stream->channel, input.constData(), uint32_t(input.size())) != int(input.size())) ||
        ssh_channel_send_eof(stream->channel) == SSH_ERROR)
        fail(Texts::tr("Cannot send the command's input: %1").arg(lastError(m_session)));
    stream->lastHeard = Clock::now();
    m_stream = std::move(stream);
}

namespace {

// Whether the stream said more than the lines "." that show it lives (and that end each of its reports).
// Read in place: most of what an idle watch hears is those lines alone.
bool saysMoreThanItLives(QByteArrayView said) {
    while (!said.isEmpty()) {
        const qsizetype end = said.indexOf('\n');
        const QByteArrayView line = said.first(end < 0 ? said.size() : end);
        if (!line.isEmpty() && line != ".")
            return true;
        said = said.sliced(end < 0 ? said.size() : end + 1);
    }
    return false;
}

} // namespace

VelkoraError SshSession::overlongStream() const {
    return VelkoraError(Texts::tr("The watcher on %1 sent more than %2 KiB without a line break.")
                            .arg(location())
                            .arg(StreamChannel::kMostUnbrokenBytes / 1024),
                        FailureKind::LostConnection);
}

ssh_session_struct *SshSession::beginStreamWait() {
    if (!m_session || !m_stream)
        fail(Texts::tr("The connection to %1 is closed.").arg(location()), FailureKind::LostConnection);
    if (m_stream->overlong)
        throw overlongStream();
    ssh_set_blocking(m_session, 0);
    return m_session;
}

std::chrono::steady_clock::time_point SshSession::streamSilentAt(std::chrono::milliseconds silence) const {
    return m_stream->lastHeard + silence;
}

std::optional<SshSession::Outcome> SshSession::streamWaitEnded(std::chrono::milliseconds silence, Clock::time_point now,
                                                               bool woken) {
    if (!ssh_is_connected(m_session))
        return VelkoraError(Texts::tr("The connection to %1 was lost: %2").arg(location(), lastError(m_session)),
                            FailureKind::LostConnection);
    // Only complete lines count: a report of the watcher ends with its line ".".
    if (const qsizetype end = m_stream->output.lastIndexOf('\n'); end >= 0) {
        const bool news = saysMoreThanItLives(QByteArrayView(m_stream->output).first(end + 1));
        QByteArray said = news ? m_stream->output.left(end + 1) : QByteArray();
        m_stream->output.remove(0, end + 1);
        if (news)
            return said;
    }
    if (m_stream->ended)
        return VelkoraError(Texts::tr("The watch of %1 ended on the server.").arg(location()),
                            FailureKind::LostConnection);
    if (woken)
        return QByteArray();
    // The silence is judged only after a poll has taken in what arrived: this wait may begin late (the
    // user-interface thread, busy, posted it late), with the watcher's signs of life waiting in the socket.
    if (now - m_stream->lastHeard >= silence)
        return VelkoraError(Texts::tr("No sign of life from %1 for %2 s; the connection is taken as lost.")
                                .arg(location())
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(silence).count()),
                            FailureKind::LostConnection);
    if (m_stream->overlong)
        return overlongStream();
    return std::nullopt;
}

void SshSession::endStreamWait() {
    if (m_session)
        ssh_set_blocking(m_session, 1);
}

void SshSession::drop() {
    m_stream.reset(); // its callbacks go before the session that would call them
    if (m_session) {
        ssh_free(m_session);
        m_session = nullptr;
    }
}
