#include "remote/CheckServicesState.h"

#include "remote/FailedUnits.h"
#include "remote/HostKeyChange.h"
#include "remote/JumpRoute.h"
#include "remote/KeyUnlocker.h"
#include "remote/ServerEndpoint.h"
#include "remote/ServiceVerdicts.h"
#include "remote/ServiceWatch.h"
#include "remote/SshCommandChannel.h"
#include "remote/StatusReadings.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "store/VelkoraError.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPromise>

namespace {

constexpr std::chrono::milliseconds kPauseBeforeStatusRead{200};
constexpr std::chrono::milliseconds kPauseAfterAction{1000};
// Passwords asked of the keyring at once: one at a time it answers in about 3 ms, a few at once in
// well under 1 ms each.
constexpr qsizetype kPasswordsAtOnce = 8;
// How often a survey hands the servers it has recorded so far to the store.
constexpr std::chrono::milliseconds kMergeInterval{1000};

void recordReading(StatusReadings *readings, const ServerEndpoint &endpoint, const QString &serviceName,
                   const ServiceVerdicts::Verdict &verdict) {
    if (readings)
        readings->record(endpoint.readingOf(serviceName, verdict));
}

// A jump host without services of its own is reached for the servers behind it, on their way; a look at
// it alone would only say it is online, which no row shows, and costs a connection per survey.
void leaveOutJumpHostsAlone(QList<ServerLogin> &servers) {
    QList<ServerRecord> records;
    records.reserve(servers.size());
    for (const ServerLogin &server : std::as_const(servers))
        records.append(server.record);
    const QSet<QString> jumpHosts = JumpRoute::jumpHostsNamed(records);
    if (jumpHosts.isEmpty())
        return;
    servers.removeIf([&jumpHosts](const ServerLogin &server) {
        return server.record.services.isEmpty() && jumpHosts.contains(server.record.address);
    });
}

} // namespace

CheckServicesState::CheckServicesState(DataBase &store, SshLimits limits, StatusReadings *readings)
    : m_store(store)
    , m_limits(limits)
    , m_readings(readings) {}

void CheckServicesState::setWatch(ServiceWatch *watch) {
    m_watch = watch;
}

void CheckServicesState::serverErrorShowDialog(const ErrorDialogOpener &context, const ServerErrorReport &report) {
    if (context)
        context(report);
}

struct CheckServicesState::SurveyTarget {
    ServerEndpoint endpoint;
    // The survey's key files, shared by its servers.
    std::shared_ptr<KeyUnlocker> keys;
};

struct CheckServicesState::ServerOutcome {
    ServerStatus entry;
    std::optional<ServerErrorReport> failure;
};

// Where a survey stands: servers finish in any order, but are recorded in stored order.
struct CheckServicesState::SurveyProgress {
    SurveyProgress(QList<ServerLogin> logins, quint64 storeGeneration, std::shared_ptr<KeyUnlocker> keys)
        : logins(std::move(logins))
        , targets(size_t(this->logins.size()))
        , passwordRead(size_t(this->logins.size()))
        , outcomes(size_t(this->logins.size()))
        , storeGeneration(storeGeneration)
        , keys(std::move(keys)) {
        for (QPromise<void> &read : passwordRead)
            read.start();
    }
    qsizetype count() const { return logins.size(); }
    // The stored servers, and each one's target once its password is read; the passwords are read in
    // stored order, a few at once, while the first servers are already being asked.
    QList<ServerLogin> logins;
    std::vector<SurveyTarget> targets;
    std::vector<QPromise<void>> passwordRead;
    std::vector<std::optional<ServerOutcome>> outcomes;
    qsizetype nextToRead = 0;
    qsizetype nextToStart = 0;
    qsizetype recorded = 0;
    QList<ServerStatus> entries;
    // Entries recorded here but not yet handed to the store, when the store last got some, and the
    // snapshot as it stored it then.
    qsizetype stored = 0;
    QElapsedTimer sinceStored;
    QList<ServerStatus> storedSnapshot;
    // The store's generation when the survey began; a wipe or deletion since then ends its merges.
    quint64 storeGeneration;
    std::shared_ptr<KeyUnlocker> keys;
};

QCoro::Task<QList<ServerStatus>> CheckServicesState::serversChecker(ErrorDialogOpener context) {
    const quint64 storeGeneration = m_store.generation();
    // Every record is read before any server is contacted. A malformed one ends the survey once the
    // servers before it are recorded; the servers after it are not surveyed. A port out of range is not
    // malformed: that server alone fails.
    StoredServers stored = m_store.storedLogins();
    leaveOutJumpHostsAlone(stored.servers);
    if (stored.servers.isEmpty() && !stored.malformed)
        co_return {};
    SurveyProgress progress(std::move(stored.servers), storeGeneration,
                            std::make_shared<KeyUnlocker>(m_store, m_passphraseAsker, m_limits.connectTimeout));
    progress.sinceStored.start();
    QCoro::Task<> reading = readPasswords(progress);
    std::vector<QCoro::Task<>> workers;
    const qsizetype workerCount =
        std::min<qsizetype>(SshLimits::serversAtOnceWithin(m_limits.serversAtOnce), progress.count());
    for (qsizetype i = 0; i < workerCount; ++i)
        workers.push_back(surveyWorker(progress, context));
    co_await std::move(reading);
    for (QCoro::Task<> &worker : workers)
        co_await std::move(worker);
    co_await storeRecordedPrefix(progress);
    // The last merge and the list's redraw of the whole snapshot each take milliseconds at a thousand
    // servers: the event loop runs between them.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (stored.malformed)
        throw *stored.malformed;
    if (m_store.generation() != storeGeneration)
        co_return co_await m_store.fetchData(); // wiped or deleted meanwhile: what the store holds now
    co_return progress.storedSnapshot;
}

QCoro::Task<QList<ServerStatus>> CheckServicesState::surveyServerAgain(QString address, ErrorDialogOpener context) {
    const quint64 storeGeneration = m_store.generation();
    // Awaited on a line of its own: g++ 12 mishandles temporaries inside co_await expressions.
    ServerLogin login = co_await m_store.serverLogin(address);
    const SurveyTarget target{endpointOf(std::move(login)),
                              std::make_shared<KeyUnlocker>(m_store, m_passphraseAsker, m_limits.connectTimeout)};
    const ServerOutcome outcome = co_await surveyServer(target);
    QList<ServerStatus> snapshot;
    if (m_store.generation() == storeGeneration)
        snapshot = co_await m_store.updateServerStatus(outcome.entry);
    else
        snapshot = co_await m_store.fetchData(); // wiped or deleted meanwhile: what the store holds now
    if (outcome.failure)
        serverErrorShowDialog(context, *outcome.failure);
    co_return snapshot;
}

// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): one progress shared; the survey awaits all
QCoro::Task<> CheckServicesState::readPasswords(SurveyProgress &progress) {
    // Captures nothing: its state lives in this frame, which awaits every reader.
    const auto readInTurn = [](SurveyProgress &progress, DataBase::PasswordReader &reader) -> QCoro::Task<> {
        while (progress.nextToRead < progress.count()) {
            const qsizetype index = progress.nextToRead++;
            ServerLogin login = co_await reader.withPassword(std::move(progress.logins[index]));
            progress.targets[size_t(index)] = {endpointOf(std::move(login)), progress.keys};
            progress.passwordRead[size_t(index)].finish();
        }
    };
    DataBase::PasswordReader reader(m_store);
    std::vector<QCoro::Task<>> readers;
    for (qsizetype i = 0; i < std::min(kPasswordsAtOnce, progress.count()); ++i)
        readers.push_back(readInTurn(progress, reader));
    for (QCoro::Task<> &reading : readers)
        co_await std::move(reading);
}

QCoro::Task<> CheckServicesState::surveyWorker(SurveyProgress &progress, ErrorDialogOpener context) {
    while (progress.nextToStart < progress.count()) {
        const qsizetype index = progress.nextToStart++;
        co_await progress.passwordRead[size_t(index)].future();
        progress.outcomes[size_t(index)] = co_await surveyServer(progress.targets[size_t(index)]);
        co_await recordFinishedPrefix(progress, context);
    }
}
// NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)

// NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters): the survey's progress outlives the workers
QCoro::Task<> CheckServicesState::recordFinishedPrefix(SurveyProgress &progress, const ErrorDialogOpener &context) {
    // The snapshot only ever holds a prefix of the servers in stored order, and the error dialogs
    // open in that order too, the last on top.
    const qsizetype recordedBefore = progress.recorded;
    while (progress.recorded < progress.count() && progress.outcomes[size_t(progress.recorded)]) {
        progress.entries.append(progress.outcomes[size_t(progress.recorded)]->entry);
        ++progress.recorded;
    }
    if (progress.recorded == recordedBefore)
        co_return;
    QList<ServerErrorReport> failures;
    for (qsizetype i = recordedBefore; i < progress.recorded; ++i) {
        // Recorded: only its entry in `entries` is needed any more.
        if (auto failure = std::exchange(progress.outcomes[size_t(i)], ServerOutcome{})->failure)
            failures.append(std::move(*failure));
    }
    // Each merge decodes and encodes the whole snapshot, so merging every finished server would cost
    // the square of the servers: the store gets the grown prefix at most every kMergeInterval, and at
    // the end. It still only ever holds a prefix in stored order.
    if (progress.recorded == progress.count() || progress.sinceStored.hasExpired(kMergeInterval.count()))
        co_await storeRecordedPrefix(progress);
    for (const ServerErrorReport &failure : std::as_const(failures))
        serverErrorShowDialog(context, failure);
}

QCoro::Task<> CheckServicesState::storeRecordedPrefix(SurveyProgress &progress) {
    if (progress.stored == progress.recorded)
        co_return;
    progress.stored = progress.recorded;
    progress.sinceStored.restart();
    // The merge is visible to the read at the end at once; the disk follows on its own.
    if (m_store.generation() == progress.storeGeneration)
        progress.storedSnapshot = co_await m_store.saveOrUpdateServersData(progress.entries);
}
// NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)

QCoro::Task<CheckServicesState::ServerOutcome> CheckServicesState::surveyServer(SurveyTarget target) {
    const ServerEndpoint &endpoint = target.endpoint;
    // A failure that says nothing about the server (our own time limit, hit while the machine is busy; a
    // dropped channel) is tried once more before the server is called offline.
    for (int attempt = 1;; ++attempt) {
        std::optional<ServerOutcome> outcome;
        try {
            outcome = co_await readServer(target);
        } catch (const VelkoraError &failure) {
            const bool saysNothingAboutTheServer =
                failure.kind() == FailureKind::TimedOut || failure.kind() == FailureKind::LostConnection;
            if (attempt == 1 && saysNothingAboutTheServer)
                continue;
            if (m_readings)
                m_readings->forgetServer(endpoint.address());
            ServerStatus offline{endpoint.address(), ServerState::Offline, {}};
            for (const QString &name : endpoint.record.services)
                offline.services.append({name, ServiceState::Offline, {}});
            std::optional<HostKeyChange> hostKeyChange;
            if (const auto *changed = dynamic_cast<const HostKeyChanged *>(&failure))
                hostKeyChange = changed->change();
            outcome = ServerOutcome{std::move(offline),
                                    ServerErrorReport{endpoint.address(), endpoint.shownPort(), failure.message(),
                                                      failure.kind(), std::move(hostKeyChange)}};
        }
        co_return std::move(*outcome);
    }
}

QCoro::Task<CheckServicesState::ServerOutcome> CheckServicesState::readServer(SurveyTarget target) {
    const ServerEndpoint &endpoint = target.endpoint;
    const QStringList &services = endpoint.record.services;
    // A stored name that is no unit name (from an older file) is never sent: systemctl would read it as
    // a pattern or an option.
    QList<QStringList> queries;
    QList<qsizetype> queried;
    for (qsizetype i = 0; i < services.size(); ++i) {
        if (!InputRules::isValidServiceName(services.at(i)))
            continue;
        queries.append(ServiceVerdicts::statusQuery(services.at(i), endpoint.sudo()));
        queried.append(i);
    }
    endpoint.requireUsable();
    if (m_watch && !queries.isEmpty()) {
        // Read on the connection the watch keeps: the status texts reach the list through the watch.
        std::optional<ServerStatus> kept = co_await m_watch->readKept(endpoint);
        if (kept)
            co_return ServerOutcome{std::move(*kept), std::nullopt};
    }
    std::shared_ptr<JumpHop> via = co_await JumpRoute::hopTo(m_store, endpoint.record, target.keys, m_limits);
    // A server without queries is connected and closed without a login, so its key is not unlocked.
    SshCredentials credentials;
    if (!queries.isEmpty())
        credentials = co_await credentialsFor(endpoint.record.login, endpoint.password, target.keys);
    auto channel = std::make_unique<SshCommandChannel>(m_limits);
    co_await channel->open(endpoint.address(), endpoint.port, endpoint.record.userName, std::move(credentials),
                           std::move(via));
    std::vector<ServiceVerdicts::Verdict> verdicts(size_t(services.size()),
                                                   {ServiceState::InvalidName, InputRules::serviceNameRule(), {}});
    FailedUnits::Found failedUnits;
    if (!queries.isEmpty()) {
        // A server's queries run at once on its one connection, its list of failed units beside them (no
        // sudo, so no password on its input).
        QList<SshCommandChannel::Request> requests;
        for (QStringList &query : queries)
            requests.append({std::move(query), endpoint.sudoInput()});
        requests.append({FailedUnits::command(), {}});
        QList<SshCommandChannel::Outcome> outputs = co_await channel->runRequests(std::move(requests));
        SshCommandChannel::Outcome listing = outputs.takeLast();
        for (qsizetype i = 0; i < outputs.size(); ++i) {
            if (const auto *failure = std::get_if<VelkoraError>(&outputs.at(i)))
                throw *failure;
            const QString text = ServiceVerdicts::decodeStrictUtf8(std::get<QByteArray>(outputs.at(i)));
            verdicts[size_t(queried.at(i))] = endpoint.withKeyringReason(ServiceVerdicts::readStatus(text));
        }
        failedUnits = co_await FailedUnits::read(*channel, std::move(listing), services, m_store.ignoreRules());
    }
    if (m_readings)
        m_readings->forgetServer(endpoint.address());
    for (const qsizetype i : std::as_const(queried))
        recordReading(m_readings, endpoint, services.at(i), verdicts[size_t(i)]);
    for (qsizetype i = 0; i < failedUnits.units.size(); ++i) {
        const ServiceStatus &unit = failedUnits.units.at(i);
        recordReading(m_readings, endpoint, unit.serviceName, {unit.state, unit.detail, failedUnits.lines.at(i)});
    }
    ServerStatus online{endpoint.address(), ServerState::Online, {}};
    for (qsizetype i = 0; i < services.size(); ++i)
        online.services.append({services.at(i), verdicts[size_t(i)].state, verdicts[size_t(i)].detail, false,
                                verdicts[size_t(i)].bootState});
    online.services += failedUnits.units;
    online.discoveryNote = failedUnits.note;
    // Kept for watching while the watch is on; closed otherwise.
    if (m_watch && !queries.isEmpty())
        m_watch->adopt(endpoint, std::move(channel), online);
    else
        co_await channel->close();
    co_return ServerOutcome{std::move(online), std::nullopt};
}

QCoro::Task<ServiceVerdicts::Verdict> CheckServicesState::serviceState(QString serverIp, QString serviceName) {
    ServiceVerdicts::ActionVerdict read = co_await act(std::move(serverIp), std::move(serviceName), {});
    co_return std::move(read.verdict);
}

QCoro::Task<ServiceVerdicts::Verdict> CheckServicesState::statusStartStopService(QString serverIp, QString serviceName,
                                                                                 QString serviceAction) {
    const std::optional<ServiceAction> action = ServiceActions::fromVerb(serviceAction);
    if (!action)
        throw VelkoraError(Texts::tr("Unknown service action \"%1\".").arg(serviceAction));
    ServiceVerdicts::ActionVerdict acted = co_await act(std::move(serverIp), std::move(serviceName), action);
    co_return std::move(acted.verdict);
}

struct CheckServicesState::Reach {
    ServerEndpoint endpoint;
    std::unique_ptr<SshCommandChannel> channel;
};

QCoro::Task<CheckServicesState::Reach> CheckServicesState::reach(QString serverIp) {
    // One record and one password: the other servers' passwords stay in the keyring.
    ServerLogin login = co_await m_store.serverLogin(serverIp);
    Reach reached{endpointOf(std::move(login)), nullptr};
    reached.endpoint.requireUsable();
    // A server the watch keeps connected is asked on that connection: no new login.
    if (m_watch && m_watch->keeps(reached.endpoint))
        co_return reached;
    const ServerEndpoint &endpoint = reached.endpoint;
    // Named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    const auto keys = std::make_shared<KeyUnlocker>(m_store, m_passphraseAsker, m_limits.connectTimeout);
    std::shared_ptr<JumpHop> via = co_await JumpRoute::hopTo(m_store, endpoint.record, keys, m_limits);
    QCoro::Task<SshCredentials> unlocking = credentialsFor(endpoint.record.login, endpoint.password, keys);
    SshCredentials credentials = co_await std::move(unlocking);
    reached.channel = std::make_unique<SshCommandChannel>(m_limits);
    co_await reached.channel->open(endpoint.address(), endpoint.port, endpoint.record.userName, std::move(credentials),
                                   std::move(via));
    co_return reached;
}

QCoro::Task<ServiceVerdicts::ActionVerdict> CheckServicesState::act(QString serverIp, QString serviceName,
                                                                    std::optional<ServiceAction> action) {
    if (!InputRules::isValidServiceName(serviceName))
        throw VelkoraError(Texts::tr("The service name \"%1\" is not sent to %2. %3")
                               .arg(serviceName, serverIp, InputRules::serviceNameRule()));
    Reach reached = co_await reach(serverIp);
    const ServerEndpoint &endpoint = reached.endpoint;
    SshCommandChannel *own = reached.channel.get();
    const QByteArray input = endpoint.sudoInput();
    QString refusal;
    if (action) {
        // systemctl waits for the unit's job (a start, a stop, a reload), which may take far longer than a status read.
        const QByteArray said = co_await runOn(own, endpoint.address(),
                                               ServiceVerdicts::actionCommand(*action, serviceName, endpoint.sudo()),
                                               input, m_limits.actionTimeout);
        // Only systemctl's and sudo's own words are kept of it: the verdict is the status read's.
        refusal = ServiceVerdicts::refusalOf(QString::fromUtf8(said));
        co_await QCoro::sleepFor(kPauseAfterAction);
    } else {
        co_await QCoro::sleepFor(kPauseBeforeStatusRead);
    }
    // On the watch's connection the watch reads it, as any read of a service it watches: the change this
    // read shows may be one its watcher never saw.
    std::optional<ServiceVerdicts::Verdict> judged;
    if (!own && m_watch)
        judged = co_await m_watch->readKeptService(endpoint, serviceName);
    if (!judged) {
        const QByteArray output =
            co_await runOn(own, endpoint.address(), ServiceVerdicts::statusQuery(serviceName, endpoint.sudo()), input,
                           m_limits.commandTimeout);
        const QString text = ServiceVerdicts::decodeStrictUtf8(output);
        if (own)
            co_await own->close();
        judged = endpoint.withKeyringReason(ServiceVerdicts::readStatus(text));
    }
    ServiceVerdicts::Verdict verdict = std::move(*judged);
    recordReading(m_readings, endpoint, serviceName, verdict);
    co_return ServiceVerdicts::ActionVerdict{std::move(verdict), std::move(refusal)};
}

QCoro::Task<bool> CheckServicesState::canReload(QString serverIp, QString serviceName) {
    if (!InputRules::isValidServiceName(serviceName))
        co_return false; // never sent
    Reach reached = co_await reach(serverIp);
    SshCommandChannel *own = reached.channel.get();
    const QByteArray answer = co_await runOn(own, reached.endpoint.address(),
                                             ServiceVerdicts::canReloadQuery(serviceName), {}, m_limits.commandTimeout);
    if (own)
        co_await own->close();
    co_return ServiceVerdicts::readCanReload(QString::fromUtf8(answer));
}

QCoro::Task<QString> CheckServicesState::reloadUnits(QString serverIp) {
    Reach reached = co_await reach(serverIp);
    const ServerEndpoint &endpoint = reached.endpoint;
    SshCommandChannel *own = reached.channel.get();
    const QByteArray said =
        co_await runOn(own, endpoint.address(), ServiceVerdicts::daemonReloadCommand(endpoint.sudo()),
                       endpoint.sudoInput(), m_limits.actionTimeout);
    if (own)
        co_await own->close();
    co_return ServiceVerdicts::refusalOf(QString::fromUtf8(said));
}

QCoro::Task<QByteArray> CheckServicesState::runOn(SshCommandChannel *channel, QString serverIp, QStringList words,
                                                  QByteArray input, std::chrono::milliseconds timeout) {
    if (channel)
        co_return co_await channel->runCommand(std::move(words), std::move(input), timeout);
    if (!m_watch)
        throw VelkoraError(Texts::tr("The connection to %1 was lost.").arg(serverIp), FailureKind::LostConnection);
    co_return co_await m_watch->runKept(std::move(serverIp), std::move(words), std::move(input), timeout);
}
