#include "remote/ServiceWatch.h"
#include "remote/JumpRoute.h"

#include "remote/DescriptorBudget.h"
#include "remote/FailedUnits.h"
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
// Before a refusal by sudo where sudo ran at the last read is read again: long enough for what disturbed
// the first read (its input cut, another connection's sudo at the same moment) to have passed.
constexpr std::chrono::milliseconds kConfirmPause{500};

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

VelkoraError lostConnection(const QString &serverIp) {
    return VelkoraError(Texts::tr("The connection to %1 was lost.").arg(serverIp), FailureKind::LostConnection);
}

// Whether a kept connection logged in as this endpoint would: the same user, port and login.
bool sameLogin(const ServerEndpoint &kept, const ServerEndpoint &endpoint) {
    return kept.record.userName == endpoint.record.userName && kept.port == endpoint.port &&
           kept.record.login == endpoint.record.login;
}

} // namespace

struct ServiceWatch::Watched {
    QString address;
    // Every stored service of the server, and those the watcher follows (the unit names among them).
    QStringList services;
    QStringList units;
    std::optional<ServerEndpoint> endpoint;
    std::unique_ptr<SshCommandChannel> channel;
    // The state each service was last read in (Offline while the server is lost): the one record of it;
    // and the detail that read gave.
    QHash<QString, ServiceState> states;
    QHash<QString, QString> details;
    // Each unit's boot state as last read, kept with its detail.
    QHash<QString, std::optional<BootState>> bootStates;
    // Its failed units that are not among its services, as last read (by a survey or the watcher), and
    // whether they were read at all: before that, nothing the watcher lists is told as new.
    QList<ServiceStatus> discovered;
    bool discoveredRead = false;
    std::optional<QByteArray> listing;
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
    , m_limits(limits) {
    // A wipe takes the operator's "on" with it.
    QObject::connect(&store, &DataBase::wiped, this, &ServiceWatch::letGoAll);
}

ServiceWatch::~ServiceWatch() {
    letGoAll();
}

void ServiceWatch::setPassphraseAsker(PassphraseAsker asker) {
    m_passphraseAsker = std::move(asker);
}

bool ServiceWatch::isOn() const {
    return m_store.watching();
}

void ServiceWatch::setOn(bool on) {
    m_store.setWatching(on);
    if (!on)
        letGoAll();
}

void ServiceWatch::letGoAll() {
    const QStringList watched = m_servers.keys();
    for (const QString &address : watched)
        letGo(address);
    const QStringList unwatched = m_notWatched.values();
    for (const QString &address : unwatched)
        setNotWatched(address, false);
}

QString ServiceWatch::notWatchedReason(const QString &serverIp) const {
    return m_notWatched.contains(serverIp) ? DescriptorBudget::notWatchedReason() : QString();
}

void ServiceWatch::setNotWatched(const QString &serverIp, bool notWatched) {
    if (notWatched == m_notWatched.contains(serverIp))
        return;
    if (notWatched)
        m_notWatched.insert(serverIp);
    else
        m_notWatched.remove(serverIp);
    emit roomChanged(serverIp);
}

bool ServiceWatch::makeRoom(const QString &serverIp, int descriptors) {
    // A server waiting to connect again will hold as much as any connection.
    qint64 committed = descriptors;
    for (const std::shared_ptr<Watched> &server : std::as_const(m_servers))
        committed += server->channel ? server->channel->descriptors() : DescriptorBudget::kPerConnection;
    const bool fits = DescriptorBudget::fitsWatch(committed);
    setNotWatched(serverIp, !fits);
    return fits;
}

QStringList ServiceWatch::watchedServers() const {
    return m_servers.keys();
}

bool ServiceWatch::isConnected(const QString &serverIp) const {
    const std::shared_ptr<Watched> server = m_servers.value(serverIp);
    return server && server->following && !server->lost;
}

QDateTime ServiceWatch::lastChanged(const QString &serverIp, const QString &serviceName) const {
    return m_lastChanged.value({serverIp, serviceName});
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
    if (!isOn() || units.isEmpty())
        return; // the connection closes
    if (const std::shared_ptr<Watched> kept = m_servers.value(endpoint.address());
        kept && kept->channel && !kept->lost && kept->units == units && sameLogin(*kept->endpoint, endpoint)) {
        // Connected meanwhile: the survey's read is judged as the watch's own, and its connection closes.
        for (const ServiceStatus &service : read.services) {
            if (service.discovered)
                continue;
            if (service.state != ServiceState::Unknown) {
                kept->details.insert(service.serviceName, service.detail);
                kept->bootStates.insert(service.serviceName, service.bootState);
            }
            if (const auto change = noteState(*kept, service.serviceName, service.state))
                emit changed(*change);
        }
        return;
    }
    letGo(endpoint.address());
    if (!makeRoom(endpoint.address(), channel->descriptors()))
        return; // the connection closes
    auto server = std::make_shared<Watched>();
    server->address = endpoint.address();
    server->services = endpoint.record.services;
    server->units = units;
    server->endpoint = std::move(endpoint);
    server->channel = std::move(channel);
    for (const ServiceStatus &service : read.services) {
        if (service.discovered) {
            server->discovered.append(service);
            continue;
        }
        server->states.insert(service.serviceName, service.state);
        server->details.insert(service.serviceName, service.detail);
        server->bootStates.insert(service.serviceName, service.bootState);
    }
    server->discoveredRead = true;
    m_servers.insert(server->address, server);
    watch(server);
}

void ServiceWatch::surveyed(const QHash<QString, FailureKind> &failures) {
    if (!isOn())
        return;
    StoredServers records;
    try {
        records = m_store.storedLogins();
    } catch (const VelkoraError &) {
        return; // a record that is not JSON: the survey has told the operator, and nothing new is watched
    }
    QSet<QString> stored;
    for (const ServerLogin &login : std::as_const(records.servers)) {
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
        if (!makeRoom(record.address, DescriptorBudget::kPerConnection))
            continue;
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
    m_lastChanged.removeIf([&stored](const auto &entry) { return !stored.contains(entry.key().first); });
    const QStringList unwatched = m_notWatched.values();
    for (const QString &address : unwatched) {
        if (!stored.contains(address))
            setNotWatched(address, false);
    }
}

std::shared_ptr<ServiceWatch::Watched> ServiceWatch::keptFor(const ServerEndpoint &endpoint) const {
    std::shared_ptr<Watched> server = m_servers.value(endpoint.address());
    if (!server || !server->channel || server->lost || !server->endpoint || !sameLogin(*server->endpoint, endpoint))
        return nullptr;
    return server;
}

bool ServiceWatch::keeps(const ServerEndpoint &endpoint) const {
    return keptFor(endpoint) != nullptr;
}

QCoro::Task<QByteArray> ServiceWatch::runKept(QString serverIp, QStringList words, QByteArray input,
                                              std::chrono::milliseconds timeout) {
    const std::shared_ptr<Watched> server = m_servers.value(serverIp);
    if (!server || !server->channel || server->lost)
        throw lostConnection(serverIp);
    server->channel->wake(); // the watcher's wait on the connection's worker gives way to the command
    co_return co_await server->channel->runCommand(std::move(words), std::move(input), timeout);
}

QCoro::Task<std::optional<ServerStatus>> ServiceWatch::readKept(ServerEndpoint endpoint) {
    const std::shared_ptr<Watched> server = keptFor(endpoint);
    if (!server || server->services != endpoint.record.services)
        co_return std::nullopt;
    // The survey's password is the keyring's newest: sudo gets it from now on.
    server->endpoint = std::move(endpoint);
    co_return co_await read(server, server->units);
}

QCoro::Task<std::optional<ServiceVerdicts::Verdict>> ServiceWatch::readKeptService(ServerEndpoint endpoint,
                                                                                   QString serviceName) {
    const std::shared_ptr<Watched> server = keptFor(endpoint);
    if (!server || !server->units.contains(serviceName))
        co_return std::nullopt;
    server->endpoint = std::move(endpoint);
    // Named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    QStringList services{serviceName};
    const QList<Answer> answers = co_await judge(server, std::move(services));
    if (const auto *failure = std::get_if<VelkoraError>(&answers.first()))
        throw *failure;
    co_return std::get<ServiceVerdicts::Verdict>(answers.first());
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
    const auto keys = std::make_shared<KeyUnlocker>(m_store, m_passphraseAsker, m_limits.connectTimeout);
    std::shared_ptr<JumpHop> via = co_await JumpRoute::hopTo(m_store, endpoint.record, keys, m_limits);
    QCoro::Task<SshCredentials> unlocking = credentialsFor(endpoint.record.login, endpoint.password, keys);
    SshCredentials credentials = co_await std::move(unlocking);
    if (server->letGo)
        co_return;
    auto channel = std::make_unique<SshCommandChannel>(m_limits);
    co_await channel->open(endpoint.address(), endpoint.port, endpoint.record.userName, std::move(credentials),
                           std::move(via));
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
        if (const std::optional<QByteArray> listing = UnitWatcher::latestFailedListing(said);
            listing && listing != server->listing) {
            server->listing = listing;
            noteFailedUnits(*server, *listing);
        }
        if (!moved.isEmpty())
            co_await read(server, moved);
    }
}

QCoro::Task<QList<ServiceWatch::Answer>> ServiceWatch::readVerdicts(std::shared_ptr<Watched> server,
                                                                    QStringList services) {
    if (!server->channel)
        throw lostConnection(server->address);
    // A copy: a survey may hand the server a newer endpoint while this read runs.
    const ServerEndpoint endpoint = *server->endpoint;
    QList<QStringList> queries;
    for (const QString &name : services)
        queries.append(ServiceVerdicts::statusQuery(name, endpoint.sudo()));
    // The watcher's wait on the connection's worker gives way to the read: a read of a survey's or a second
    // read is not the watcher's own next step.
    server->channel->wake();
    const QList<SshCommandChannel::Outcome> outputs =
        co_await server->channel->runCommands(queries, endpoint.sudoInput());
    QList<Answer> answers;
    for (const SshCommandChannel::Outcome &output : outputs) {
        // One command that timed out or could not start says nothing of the connection: its silence does.
        if (const auto *failure = std::get_if<VelkoraError>(&output)) {
            if (failure->kind() == FailureKind::LostConnection)
                throw *failure;
            answers.append(*failure);
            continue;
        }
        try {
            const QString text = ServiceVerdicts::decodeStrictUtf8(std::get<QByteArray>(output));
            answers.append(endpoint.withKeyringReason(ServiceVerdicts::readStatus(text)));
        } catch (const VelkoraError &failure) {
            answers.append(failure);
        }
    }
    co_return answers;
}

QCoro::Task<QList<ServiceWatch::Answer>> ServiceWatch::judge(std::shared_ptr<Watched> server, QStringList services) {
    QList<Answer> answers = co_await readVerdicts(server, services);
    if (server->letGo)
        co_return answers;
    // sudo that ran at the last read and refuses now is far more often a read that was disturbed (its
    // input cut, a signal, another connection's sudo at the same moment) than a new sudoers file: the
    // refusal counts once a second read says it too.
    QStringList doubted;
    for (qsizetype i = 0; i < services.size(); ++i) {
        const auto *verdict = std::get_if<ServiceVerdicts::Verdict>(&answers.at(i));
        if (verdict && verdict->state == ServiceState::SudoRefused &&
            server->states.value(services.at(i), ServiceState::Unknown) != ServiceState::SudoRefused)
            doubted.append(services.at(i));
    }
    if (!doubted.isEmpty()) {
        co_await QCoro::sleepFor(kConfirmPause);
        if (server->letGo)
            co_return answers;
        const QList<Answer> again = co_await readVerdicts(server, doubted);
        if (server->letGo)
            co_return answers;
        for (qsizetype i = 0; i < doubted.size(); ++i)
            answers[services.indexOf(doubted.at(i))] = again.at(i);
    }
    const ServerEndpoint &endpoint = *server->endpoint;
    for (qsizetype i = 0; i < services.size(); ++i) {
        const auto *verdict = std::get_if<ServiceVerdicts::Verdict>(&answers.at(i));
        if (!verdict)
            continue;
        const std::optional<ServiceChange> change = noteState(*server, services.at(i), verdict->state);
        emit serviceRead(endpoint.readingOf(services.at(i), *verdict), *verdict);
        if (change)
            emit changed(*change);
    }
    co_return answers;
}

QCoro::Task<ServerStatus> ServiceWatch::read(std::shared_ptr<Watched> server, QStringList services) {
    const QList<Answer> answers = co_await judge(server, services);
    ServerStatus status{server->address, ServerState::Online, {}};
    if (server->letGo)
        co_return status;
    for (const QString &name : std::as_const(server->services)) {
        const qsizetype at = services.indexOf(name);
        if (at < 0) {
            if (!InputRules::isValidServiceName(name))
                status.services.append({name, ServiceState::InvalidName, InputRules::serviceNameRule()});
            continue;
        }
        const auto *verdict = std::get_if<ServiceVerdicts::Verdict>(&answers.at(at));
        // A read that failed or says nothing known changes nothing, for the survey that asked either: the
        // service stays as it was last read.
        if (const ServiceState known = server->states.value(name, ServiceState::Unknown);
            (!verdict || verdict->state == ServiceState::Unknown) && known != ServiceState::Unknown &&
            known != ServiceState::Offline) {
            status.services.append({name, known, server->details.value(name), false, server->bootStates.value(name)});
            continue;
        }
        if (!verdict) {
            status.services.append({name, ServiceState::Unknown, std::get<VelkoraError>(answers.at(at)).message()});
            continue;
        }
        server->details.insert(name, verdict->detail);
        server->bootStates.insert(name, verdict->bootState);
        status.services.append({name, verdict->state, verdict->detail, false, verdict->bootState});
    }
    status.services += server->discovered;
    co_return status;
}

void ServiceWatch::noteFailedUnits(Watched &server, const QByteArray &listing) {
    // A systemctl that refuses an option of ours says nothing of its units: the survey's reading stands.
    if (FailedUnits::fallbackAfter(listing, {}))
        return;
    const FailedUnits::Found found = FailedUnits::discover(listing, server.services, m_store.ignoreRules());
    QSet<QString> before;
    for (const ServiceStatus &unit : std::as_const(server.discovered))
        before.insert(unit.serviceName);
    const bool tell = server.discoveredRead && !server.lost;
    server.discovered = found.units;
    server.discoveredRead = true;
    const QDateTime at = QDateTime::currentDateTime();
    for (const ServiceStatus &unit : found.units) {
        if (before.contains(unit.serviceName))
            continue;
        m_lastChanged.insert({server.address, unit.serviceName}, at);
        if (tell)
            emit changed({at, server.address, unit.serviceName, ServiceState::Unknown, ServiceState::Failed});
    }
    emit unitsFound(server.address, found.units);
}

std::optional<ServiceChange> ServiceWatch::noteState(Watched &server, const QString &serviceName, ServiceState now) {
    if (now == ServiceState::Unknown)
        return std::nullopt; // an answer that says nothing known changes nothing
    const ServiceState before = server.states.value(serviceName, ServiceState::Unknown);
    server.states.insert(serviceName, now);
    if (before == ServiceState::Unknown || before == now)
        return std::nullopt;
    const QDateTime at = QDateTime::currentDateTime();
    m_lastChanged.insert({server.address, serviceName}, at);
    if (server.lost)
        return std::nullopt; // told as its server's return
    return ServiceChange{at, server.address, serviceName, before, now};
}

void ServiceWatch::lose(Watched &server, const VelkoraError &failure) {
    server.channel.reset();
    server.following = false;
    if (server.lost)
        return; // told once, not at every attempt that fails again
    server.lost = true;
    const QDateTime at = QDateTime::currentDateTime();
    for (auto state = server.states.begin(); state != server.states.end(); ++state) {
        if (*state != ServiceState::Offline)
            m_lastChanged.insert({server.address, state.key()}, at);
        *state = ServiceState::Offline;
    }
    const QString port = server.endpoint ? server.endpoint->shownPort() : QString();
    emit serverLost({server.address, port, failure.message(), failure.kind(), std::nullopt});
    emit changed({at, server.address, {}, ServiceState::Active, ServiceState::Offline});
}
