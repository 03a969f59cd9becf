#include "remote/ServiceWatch.h"

#include "remote/KeyUnlocker.h"
#include "remote/SshCommandChannel.h"
#include "remote/UnitWatcher.h"
#include "store/DataBase.h"
#include "store/InputRules.h"

#include <QCoroTimer>
#include <QRandomGenerator>
#include <QSet>

namespace {

constexpr std::chrono::seconds kLongestWait{60};

// Failures that say the server will not have us as things stand: asking again could lock the account, or
// could only fail the same way until the operator changes something. The next survey tries again.
bool waitsForSurvey(FailureKind kind) {
    switch (kind) {
    case FailureKind::Refused:
    case FailureKind::TimedOut:
    case FailureKind::LostConnection:
    case FailureKind::Other:
        return false;
    default:
        return true;
    }
}

QStringList watchable(const QStringList &services) {
    QStringList units;
    for (const QString &name : services) {
        if (InputRules::isValidServiceName(name))
            units.append(name);
    }
    return units;
}

} // namespace

struct ServiceWatch::Watched {
    QString address;
    // Every stored service of the server, and those the watcher follows (the unit names among them).
    QStringList services;
    QStringList units;
    std::optional<ServerEndpoint> endpoint;
    std::unique_ptr<SshCommandChannel> channel;
    // The state each service was last read in.
    QHash<QString, ServiceState> states;
    int failures = 0;
    // Offline as far as the screens know.
    bool lost = false;
    // Its watcher has reported how things stand.
    bool following = false;
    // The watch no longer follows it: its coroutine ends at its next step.
    bool letGo = false;
};

std::chrono::milliseconds ServiceWatch::backoff(int failures) {
    const auto base = std::chrono::milliseconds(std::min<qint64>(std::chrono::milliseconds(kLongestWait).count(),
                                                                 qint64(1000) << std::clamp(failures - 1, 0, 6)));
    const double jitter = 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
    return std::chrono::milliseconds(qint64(double(base.count()) * jitter));
}

ServiceWatch::ServiceWatch(DataBase &store, SshLimits limits, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_limits(limits) {}

ServiceWatch::~ServiceWatch() {
    setOn(false);
}

void ServiceWatch::setPassphraseAsker(PassphraseAsker asker) {
    m_passphraseAsker = std::move(asker);
}

void ServiceWatch::setOn(bool on) {
    m_on = on;
    if (on)
        return;
    const QStringList watched = m_servers.keys();
    for (const QString &address : watched)
        letGo(address);
}

QStringList ServiceWatch::watchedServers() const {
    return m_servers.keys();
}

bool ServiceWatch::isConnected(const QString &serverIp) const {
    const std::shared_ptr<Watched> server = m_servers.value(serverIp);
    return server && server->following && !server->lost;
}

void ServiceWatch::letGo(const QString &serverIp) {
    const std::shared_ptr<Watched> server = m_servers.take(serverIp);
    if (!server)
        return;
    server->letGo = true;
    if (server->channel)
        server->channel->wake(); // a watcher waiting on the worker ends now
}

void ServiceWatch::adopt(ServerEndpoint endpoint, std::unique_ptr<SshCommandChannel> channel,
                         const ServerStatus &read) {
    const QStringList units = watchable(endpoint.record.services);
    if (!m_on || units.isEmpty())
        return; // the connection closes
    if (const std::shared_ptr<Watched> kept = m_servers.value(endpoint.address());
        kept && kept->channel && !kept->lost && kept->units == units) {
        for (const ServiceStatus &service : read.services)
            kept->states.insert(service.serviceName, service.state); // what the survey saw is no change
        return;
    }
    letGo(endpoint.address());
    auto server = std::make_shared<Watched>();
    server->address = endpoint.address();
    server->services = endpoint.record.services;
    server->units = units;
    server->endpoint = std::move(endpoint);
    server->channel = std::move(channel);
    for (const ServiceStatus &service : read.services)
        server->states.insert(service.serviceName, service.state);
    m_servers.insert(server->address, server);
    watch(server);
}

void ServiceWatch::surveyed(const QHash<QString, FailureKind> &failures) {
    if (!m_on)
        return;
    QSet<QString> stored;
    for (const ServerLogin &login : m_store.storedLogins().servers) {
        const ServerRecord &record = login.record;
        const QStringList units = watchable(record.services);
        if (units.isEmpty())
            continue;
        stored.insert(record.address);
        const std::shared_ptr<Watched> kept = m_servers.value(record.address);
        if (kept && kept->units == units && kept->services == record.services)
            continue; // adopted from this survey, or watched already
        letGo(record.address);
        const auto failed = failures.constFind(record.address);
        if (failed != failures.constEnd() && waitsForSurvey(*failed))
            continue; // refused: the next survey asks again
        auto server = std::make_shared<Watched>();
        server->address = record.address;
        server->services = record.services;
        server->units = units;
        // The survey has shown it offline already; the watch tells when it comes back.
        server->lost = failed != failures.constEnd();
        server->failures = server->lost ? 1 : 0;
        m_servers.insert(server->address, server);
        watch(server);
    }
    const QStringList watched = m_servers.keys();
    for (const QString &address : watched) {
        if (!stored.contains(address))
            letGo(address);
    }
}

QCoro::Task<> ServiceWatch::watch(std::shared_ptr<Watched> server) {
    // Each wait below may outlast this watch: the server's letGo, set when the watch goes, is checked
    // after each one before anything of the watch is touched.
    while (!server->letGo) {
        std::optional<VelkoraError> failure;
        try {
            if (!server->channel) {
                if (server->failures > 0)
                    co_await QCoro::sleepFor(backoff(server->failures));
                if (server->letGo)
                    co_return;
                co_await connect(server);
            }
            if (!server->letGo)
                co_await follow(server);
        } catch (const VelkoraError &error) {
            failure = error;
        }
        if (server->letGo || !failure)
            co_return;
        lose(*server, *failure);
        if (waitsForSurvey(failure->kind())) {
            if (m_servers.value(server->address) == server)
                m_servers.remove(server->address);
            co_return;
        }
        ++server->failures;
    }
}

QCoro::Task<> ServiceWatch::connect(std::shared_ptr<Watched> server) {
    ServerLogin login = co_await m_store.serverLogin(server->address);
    if (server->letGo)
        co_return;
    ServerEndpoint endpoint = endpointOf(std::move(login));
    endpoint.requireUsable();
    // A key file is unlocked once for the watch's connections; its passphrase is asked at most once.
    QCoro::Task<SshCredentials> unlocking = credentialsFor(endpoint.record.login, endpoint.password,
                                                           std::make_shared<KeyUnlocker>(m_store, m_passphraseAsker));
    SshCredentials credentials = co_await std::move(unlocking);
    if (server->letGo)
        co_return;
    auto channel = std::make_unique<SshCommandChannel>(m_limits);
    co_await channel->open(endpoint.address(), endpoint.port, endpoint.record.userName, std::move(credentials));
    if (server->letGo)
        co_return;
    server->endpoint = std::move(endpoint);
    server->channel = std::move(channel);
    const ServerStatus status = co_await read(server, server->units);
    if (server->letGo)
        co_return;
    server->failures = 0;
    if (server->lost) {
        server->lost = false;
        emit changed({QDateTime::currentDateTime(), server->address, {}, ServiceState::Offline, ServiceState::Active});
        emit serverReached(status);
    }
}

QCoro::Task<> ServiceWatch::follow(std::shared_ptr<Watched> server) {
    co_await server->channel->startStream(UnitWatcher::command(server->units, m_limits.watchSilence),
                                          UnitWatcher::script());
    // The watcher's first report tells how things stand as it starts; the reports after it, what changed.
    std::optional<QHash<QString, QString>> seen;
    while (!server->letGo) {
        const QByteArray said = co_await server->channel->nextStreamOutput(m_limits.watchSilence);
        if (server->letGo)
            co_return;
        const QHash<QString, QString> now = UnitWatcher::latestStates(said, server->units);
        if (now.isEmpty())
            continue;
        QStringList moved;
        if (seen) {
            for (const QString &unit : std::as_const(server->units)) {
                if (now.value(unit) != seen->value(unit))
                    moved.append(unit);
            }
        }
        seen = now;
        server->following = true;
        if (!moved.isEmpty())
            co_await read(server, moved);
    }
}

QCoro::Task<ServerStatus> ServiceWatch::read(std::shared_ptr<Watched> server, QStringList services) {
    const ServerEndpoint &endpoint = *server->endpoint;
    QList<QStringList> queries;
    for (const QString &name : services)
        queries.append(ServiceVerdicts::statusQuery(name, endpoint.sudo()));
    const QList<SshCommandChannel::Outcome> outputs =
        co_await server->channel->runCommands(queries, endpoint.sudoInput());
    ServerStatus status{server->address, ServerState::Online, {}};
    if (server->letGo)
        co_return status;
    QHash<QString, ServiceVerdicts::Verdict> verdicts;
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        if (const auto *failure = std::get_if<VelkoraError>(&outputs.at(i)))
            throw *failure;
        const QString text = ServiceVerdicts::decodeStrictUtf8(std::get<QByteArray>(outputs.at(i)));
        verdicts.insert(services.at(i), endpoint.withKeyringReason(ServiceVerdicts::readStatus(text)));
    }
    for (const QString &name : std::as_const(server->services)) {
        const auto verdict = verdicts.constFind(name);
        if (verdict == verdicts.constEnd()) {
            if (!InputRules::isValidServiceName(name))
                status.services.append({name, ServiceState::InvalidName, InputRules::serviceNameRule()});
            continue;
        }
        emit serviceRead(endpoint.readingOf(name, *verdict), *verdict);
        noteState(*server, name, verdict->state);
        status.services.append({name, verdict->state, verdict->detail});
    }
    co_return status;
}

void ServiceWatch::noteState(Watched &server, const QString &serviceName, ServiceState now) {
    if (now == ServiceState::Unknown)
        return; // an answer that says nothing known changes nothing
    const auto before = server.states.constFind(serviceName);
    if (before != server.states.constEnd() && *before != now && !server.lost)
        emit changed({QDateTime::currentDateTime(), server.address, serviceName, *before, now});
    server.states.insert(serviceName, now);
}

void ServiceWatch::lose(Watched &server, const VelkoraError &failure) {
    server.channel.reset();
    server.following = false;
    if (server.lost)
        return; // told once, not at every attempt that fails again
    server.lost = true;
    const QString port = server.endpoint ? server.endpoint->shownPort() : QString();
    emit serverLost({server.address, port, failure.message(), failure.kind(), std::nullopt});
    emit changed({QDateTime::currentDateTime(), server.address, {}, ServiceState::Active, ServiceState::Offline});
}
