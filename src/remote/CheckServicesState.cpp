#include "remote/CheckServicesState.h"

#include "remote/HostKeyChange.h"
#include "remote/ServiceVerdicts.h"
#include "remote/SshCommandChannel.h"
#include "remote/StatusReadings.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "store/VelkoraError.h"

#include <QCoroTimer>
#include <QElapsedTimer>

using StoredJson::stringField;

namespace {

constexpr std::chrono::milliseconds kPauseBeforeStatusRead{200};
constexpr std::chrono::milliseconds kPauseAfterAction{1000};
// How often a survey hands the servers it has recorded so far to the store.
constexpr std::chrono::milliseconds kMergeInterval{150};

// The login data of a stored server record, checked before any connection is tried.
struct Endpoint {
    QString address;
    QString portText;
    int port = 0;
    QString userName;
    QString password;
    // Why this server cannot be asked (a port no server listens on, a keyring that gave no password): it
    // then fails alone, before any connection is tried.
    std::optional<QString> portError;
    std::optional<QString> passwordError;

    // The port as the dialogs name it: the number, or the stored text that is none.
    QString shownPort() const { return portError ? portText : QString::number(port); }

    void requireUsable() const {
        if (portError)
            throw VelkoraError(*portError, FailureKind::BadPort);
        if (passwordError)
            throw VelkoraError(*passwordError, FailureKind::Keyring);
    }
};

QString requiredText(const Json &record, const char *key, const QString &address) {
    if (auto text = stringField(record, key))
        return *text;
    throw VelkoraError(QStringLiteral("The stored server %1 has no valid \"%2\".").arg(address, QLatin1String(key)));
}

Endpoint endpointOf(const Json &record) {
    Endpoint endpoint;
    endpoint.address = requiredText(record, "ipAddress", QStringLiteral("record"));
    endpoint.portText = requiredText(record, "port", endpoint.address);
    // libssh would cut a larger number to 16 bits and knock on another port (65558 is 22).
    if (const auto port = InputRules::parsePort(endpoint.portText))
        endpoint.port = *port;
    else
        endpoint.portError = QStringLiteral("The stored port \"%1\" of the server %2 cannot be used: %3")
                                 .arg(endpoint.portText, endpoint.address, InputRules::portRule());
    endpoint.userName = requiredText(record, "userName", endpoint.address);
    endpoint.password = stringField(record, "password").value_or(QString());
    endpoint.passwordError = stringField(record, DataBase::passwordError);
    return endpoint;
}

QStringList servicesOf(const Json &record, const QString &address) {
    const auto services = record.find("services");
    if (services == record.end() || !services->is_array())
        throw VelkoraError(QStringLiteral("The stored server %1 has no valid list of services.").arg(address));
    QStringList names;
    for (const Json &name : *services) {
        if (!name.is_string())
            throw VelkoraError(QStringLiteral("The stored server %1 has a service name that is no text.").arg(address));
        names.append(QString::fromStdString(name.get<std::string>()));
    }
    return names;
}

QByteArray passwordLine(const QString &password) {
    return password.toUtf8() + '\n';
}

void recordReading(const Endpoint &endpoint, const QString &serviceName, const ServiceVerdicts::Verdict &verdict) {
    StatusReading reading;
    reading.serverIp = endpoint.address;
    reading.port = endpoint.port;
    reading.serviceName = serviceName;
    reading.text = verdict.statusText;
    reading.readAt = QDateTime::currentDateTime();
    reading.state = verdict.state;
    StatusReadings::instance().record(std::move(reading));
}

Json serverEntry(const QString &address, const char *state, const Json &services) {
    Json entry = Json::object();
    entry["serverIp"] = address.toStdString();
    entry["serverState"] = state;
    entry["serviceList"] = services;
    return entry;
}

} // namespace

CheckServicesState::CheckServicesState(SshLimits limits)
    : CheckServicesState(DataBase::instance(), limits) {}

CheckServicesState::CheckServicesState(DataBase &store, SshLimits limits)
    : m_store(store)
    , m_limits(limits) {}

QString CheckServicesState::serverErrorTitle(const QString &address, const QString &port) {
    return QStringLiteral("error : ") + address + QStringLiteral("  : ") + port;
}

void CheckServicesState::serverErrorShowDialog(const ErrorDialogOpener &context, const QString &address,
                                               const QString &port, const QString &error, FailureKind kind,
                                               const std::optional<HostKeyChange> &hostKeyChange) const {
    if (context)
        context({serverErrorTitle(address, port), error, address, kind, hostKeyChange});
}

struct CheckServicesState::SurveyTarget {
    Endpoint endpoint;
    QStringList services;
};

struct CheckServicesState::ServerOutcome {
    Json entry;
    std::optional<QString> failure;
    FailureKind failureKind = FailureKind::Other;
    std::optional<HostKeyChange> hostKeyChange = {};
};

// Where a survey stands: servers finish in any order, but are recorded in stored order.
struct CheckServicesState::SurveyProgress {
    SurveyProgress(qsizetype count, quint64 storeGeneration)
        : outcomes(size_t(count))
        , storeGeneration(storeGeneration) {}
    std::vector<std::optional<ServerOutcome>> outcomes;
    qsizetype nextToStart = 0;
    qsizetype recorded = 0;
    QList<Json> entries;
    // Entries recorded here but not yet handed to the store, and when the store last got some.
    qsizetype stored = 0;
    QElapsedTimer sinceStored;
    // The store's generation when the survey began; a wipe or deletion since then ends its merges.
    quint64 storeGeneration;
};

QCoro::Task<QList<Json>> CheckServicesState::serversChecker(ErrorDialogOpener context) {
    const quint64 storeGeneration = m_store.generation();
    const QList<Json> records = co_await m_store.getServerList();
    if (records.isEmpty())
        co_return {};
    // Every record is checked before any server is contacted. A malformed one ends the survey once
    // the servers before it are recorded; the servers after it are not surveyed. A port out of range is
    // not malformed: that server alone fails.
    QList<SurveyTarget> targets;
    std::exception_ptr malformed;
    for (const Json &record : records) {
        try {
            Endpoint endpoint = endpointOf(record);
            QStringList services = servicesOf(record, endpoint.address);
            targets.append({std::move(endpoint), std::move(services)});
        } catch (const VelkoraError &) {
            malformed = std::current_exception();
            break;
        }
    }
    SurveyProgress progress(targets.size(), storeGeneration);
    progress.sinceStored.start();
    std::vector<QCoro::Task<>> workers;
    const qsizetype workerCount =
        std::min<qsizetype>(SshLimits::serversAtOnceWithin(m_limits.serversAtOnce), targets.size());
    for (qsizetype i = 0; i < workerCount; ++i)
        workers.push_back(surveyWorker(targets, progress, context));
    for (QCoro::Task<> &worker : workers)
        co_await std::move(worker);
    storeRecordedPrefix(progress);
    if (malformed)
        std::rethrow_exception(malformed);
    co_return co_await m_store.fetchData();
}

QCoro::Task<QList<Json>> CheckServicesState::surveyServerAgain(QString address, ErrorDialogOpener context) {
    const quint64 storeGeneration = m_store.generation();
    const QList<Json> records = co_await m_store.getServerList();
    std::optional<SurveyTarget> target;
    for (const Json &record : records) {
        if (stringField(record, "ipAddress") != address)
            continue;
        Endpoint endpoint = endpointOf(record); // should several match, the last one counts
        QStringList services = servicesOf(record, endpoint.address);
        target = SurveyTarget{std::move(endpoint), std::move(services)};
    }
    if (!target)
        throw VelkoraError(QStringLiteral("No server with the address %1 is configured.").arg(address));
    const ServerOutcome outcome = co_await surveyServer(*target);
    if (m_store.generation() == storeGeneration) {
        // The store keeps only the entries it is given: hand it the whole snapshot with this one replaced.
        QList<Json> snapshot;
        try {
            snapshot = co_await m_store.fetchData();
        } catch (const VelkoraError &) {
            // Unreadable: the store says so and replaces it.
        }
        const auto same = std::find_if(snapshot.begin(), snapshot.end(),
                                       [&](const Json &entry) { return stringField(entry, "serverIp") == address; });
        if (same != snapshot.end())
            *same = outcome.entry;
        else
            snapshot.append(outcome.entry);
        co_await m_store.saveOrUpdateServersData(snapshot);
    }
    if (outcome.failure)
        serverErrorShowDialog(context, address, target->endpoint.shownPort(), *outcome.failure, outcome.failureKind,
                              outcome.hostKeyChange);
    co_return co_await m_store.fetchData();
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): one progress shared; caller awaits all
QCoro::Task<> CheckServicesState::surveyWorker(QList<SurveyTarget> targets, SurveyProgress &progress,
                                               ErrorDialogOpener context) {
    while (progress.nextToStart < targets.size()) {
        const qsizetype index = progress.nextToStart++;
        progress.outcomes[size_t(index)] = co_await surveyServer(targets.at(index));
        recordFinishedPrefix(targets, progress, context);
    }
}

void CheckServicesState::recordFinishedPrefix(const QList<SurveyTarget> &targets, SurveyProgress &progress,
                                              const ErrorDialogOpener &context) {
    // The snapshot only ever holds a prefix of the servers in stored order, and the error dialogs
    // open in that order too, the last on top.
    const qsizetype recordedBefore = progress.recorded;
    while (progress.recorded < targets.size() && progress.outcomes[size_t(progress.recorded)]) {
        progress.entries.append(progress.outcomes[size_t(progress.recorded)]->entry);
        ++progress.recorded;
    }
    if (progress.recorded == recordedBefore)
        return;
    // Each merge decodes and encodes the whole snapshot, so merging every finished server would cost
    // the square of the servers: the store gets the grown prefix at most every kMergeInterval, and at
    // the end. It still only ever holds a prefix in stored order.
    if (progress.recorded == targets.size() || progress.sinceStored.hasExpired(kMergeInterval.count()))
        storeRecordedPrefix(progress);
    for (qsizetype i = recordedBefore; i < progress.recorded; ++i) {
        const Endpoint &endpoint = targets.at(i).endpoint;
        ServerOutcome &outcome = *progress.outcomes[size_t(i)];
        if (outcome.failure)
            serverErrorShowDialog(context, endpoint.address, endpoint.shownPort(), *outcome.failure,
                                  outcome.failureKind, outcome.hostKeyChange);
        outcome = ServerOutcome{}; // recorded: only its entry in `entries` is needed any more
    }
}

void CheckServicesState::storeRecordedPrefix(SurveyProgress &progress) {
    if (progress.stored == progress.recorded)
        return;
    progress.stored = progress.recorded;
    progress.sinceStored.restart();
    // The merge is visible to the read at the end at once; the disk follows on its own.
    if (m_store.generation() == progress.storeGeneration)
        m_store.saveOrUpdateServersData(progress.entries);
}

QCoro::Task<CheckServicesState::ServerOutcome> CheckServicesState::surveyServer(SurveyTarget target) {
    const Endpoint &endpoint = target.endpoint;
    // A stored name that is no unit name (from an older file) is never sent: systemctl would read it as
    // a pattern or an option.
    QList<QStringList> queries;
    QList<qsizetype> queried;
    for (qsizetype i = 0; i < target.services.size(); ++i) {
        if (!InputRules::isValidServiceName(target.services.at(i)))
            continue;
        queries.append(ServiceVerdicts::statusQuery(target.services.at(i)));
        queried.append(i);
    }
    const QByteArray input = passwordLine(endpoint.password);
    try {
        endpoint.requireUsable();
        SshCommandChannel channel(m_limits);
        co_await channel.open(endpoint.address, endpoint.port, endpoint.userName, endpoint.password);
        std::vector<ServiceVerdicts::Verdict> verdicts(size_t(target.services.size()),
                                                       {ServiceState::InvalidName, InputRules::serviceNameRule(), {}});
        if (!queries.isEmpty()) {
            // A server's queries run at once on its one connection.
            const QList<SshCommandChannel::Outcome> outputs = co_await channel.runCommands(queries, input);
            for (qsizetype i = 0; i < outputs.size(); ++i) {
                if (const auto *failure = std::get_if<VelkoraError>(&outputs.at(i)))
                    throw *failure;
                const QString text = ServiceVerdicts::decodeStrictUtf8(std::get<QByteArray>(outputs.at(i)));
                verdicts[size_t(queried.at(i))] = ServiceVerdicts::readStatus(text);
            }
        }
        co_await channel.close();
        StatusReadings::instance().forgetServer(endpoint.address);
        for (const qsizetype i : std::as_const(queried))
            recordReading(endpoint, target.services.at(i), verdicts[size_t(i)]);
        Json serviceList = Json::array();
        for (qsizetype i = 0; i < target.services.size(); ++i) {
            const ServiceVerdicts::Verdict &verdict = verdicts[size_t(i)];
            serviceList.push_back(ServiceVerdicts::serviceEntry(target.services.at(i), verdict.state, verdict.detail));
        }
        co_return ServerOutcome{serverEntry(endpoint.address, "online", serviceList), std::nullopt};
    } catch (const std::exception &failure) {
        StatusReadings::instance().forgetServer(endpoint.address);
        Json offline = Json::array();
        for (const QString &name : target.services)
            offline.push_back(ServiceVerdicts::serviceEntry(name, ServiceState::Offline));
        std::optional<HostKeyChange> hostKeyChange;
        if (const auto *changed = dynamic_cast<const HostKeyChanged *>(&failure))
            hostKeyChange = changed->change();
        co_return ServerOutcome{serverEntry(endpoint.address, "offline", offline), describeFailure(failure),
                                failureKind(failure), std::move(hostKeyChange)};
    }
}

QCoro::Task<ServiceVerdicts::Verdict> CheckServicesState::serviceState(QString serverIp, QString serviceName) {
    co_return co_await readServiceState(std::move(serverIp), std::move(serviceName), std::nullopt);
}

QCoro::Task<ServiceVerdicts::Verdict> CheckServicesState::statusStartStopService(QString serverIp, QString serviceName,
                                                                                 QString serviceAction) {
    co_return co_await readServiceState(std::move(serverIp), std::move(serviceName), std::move(serviceAction));
}

QCoro::Task<ServiceVerdicts::Verdict> CheckServicesState::readServiceState(QString serverIp, QString serviceName,
                                                                           std::optional<QString> action) {
    if (!InputRules::isValidServiceName(serviceName))
        throw VelkoraError(QStringLiteral("The service name \"%1\" is not sent to %2. %3")
                               .arg(serviceName, serverIp, InputRules::serviceNameRule()));
    if (action && *action != QLatin1String("start") && *action != QLatin1String("stop") &&
        *action != QLatin1String("restart"))
        throw VelkoraError(QStringLiteral("Unknown service action \"%1\".").arg(*action));
    const QList<Json> records = co_await m_store.getServerList();
    std::optional<Endpoint> endpoint;
    for (const Json &record : records) {
        if (stringField(record, "ipAddress") == serverIp)
            endpoint = endpointOf(record); // should several match, the last one counts
    }
    if (!endpoint)
        throw VelkoraError(QStringLiteral("No server with the address %1 is configured.").arg(serverIp));
    endpoint->requireUsable();

    SshCommandChannel channel(m_limits);
    co_await channel.open(endpoint->address, endpoint->port, endpoint->userName, endpoint->password);
    const QByteArray input = passwordLine(endpoint->password);
    if (action) {
        // systemctl waits for the unit's start, stop or restart job, which may take far longer than a status read.
        co_await channel.runCommand(ServiceVerdicts::actionCommand(*action, serviceName), input,
                                    m_limits.actionTimeout);
        co_await QCoro::sleepFor(kPauseAfterAction);
    } else {
        co_await QCoro::sleepFor(kPauseBeforeStatusRead);
    }
    const QByteArray output = co_await channel.runCommand(ServiceVerdicts::statusQuery(serviceName), input);
    const QString text = ServiceVerdicts::decodeStrictUtf8(output);
    co_await channel.close();
    ServiceVerdicts::Verdict verdict = ServiceVerdicts::readStatus(text);
    recordReading(*endpoint, serviceName, verdict);
    co_return verdict;
}
