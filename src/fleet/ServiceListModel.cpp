#include "fleet/ServiceListModel.h"

#include "fleet/FleetWatch.h"
#include "fleet/ServerRowId.h"
#include "fleet/WhileAlive.h"
#include "remote/CheckServicesState.h"
#include "remote/SshCommandChannel.h"
#include "store/DataBase.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

ServiceListModel::ServiceListModel(DataBase &store, FleetWatch *fleet, QObject *parent)
    : QAbstractItemModel(parent)
    , m_store(store)
    , m_fleet(fleet)
    , m_names(store.serverNames()) // the first survey's error dialogs come before its snapshot
    , m_groups(store.serverGroups())
    , m_readings(new StatusReadings(this)) {
    connect(m_readings, &StatusReadings::recorded, this, [this](const QString &serverIp, const QString &serviceName) {
        serviceChanged({serverIp, serviceName}, {StatusTextRole});
    });
    connect(m_readings, &StatusReadings::serverForgotten, this, &ServiceListModel::serverReadingsChanged);
    if (!fleet)
        return;
    ServiceWatch *watch = &fleet->watch();
    connect(watch, &ServiceWatch::serviceRead, this, &ServiceListModel::watchRead);
    connect(watch, &ServiceWatch::serverLost, this, &ServiceListModel::serverLost);
    connect(watch, &ServiceWatch::serverReached, this, &ServiceListModel::serverReached);
    connect(watch, &ServiceWatch::changed, this, &ServiceListModel::watchChanged);
    connect(watch, &ServiceWatch::unitsFound, this, &ServiceListModel::watchFoundUnits);
    connect(watch, &ServiceWatch::roomChanged, this, [this](const QString &serverIp) {
        if (const QModelIndex server = serverIndex(serverIp); server.isValid())
            emit dataChanged(server, server, {WatchNoteRole});
    });
    // Turned on between surveys: the watch connects the servers itself, but none the last survey saw
    // refuse its login.
    connect(fleet, &FleetWatch::onChanged, this, [this, watch](bool on) {
        if (on && !isSurveying())
            watch->surveyed(failureKinds());
    });
}

ServiceListModel::~ServiceListModel() = default;

QModelIndex ServiceListModel::index(int row, int column, const QModelIndex &parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kServerRow);
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ServiceListModel::parent(const QModelIndex &child) const {
    if (!child.isValid() || child.internalId() == kServerRow)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kServerRow);
}

int ServiceListModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return int(m_serversWithServices.size());
    if (parent.internalId() != kServerRow || parent.column() != 0)
        return 0; // services have no rows beneath them
    return int(m_serversWithServices.at(parent.row()).services.size());
}

int ServiceListModel::columnCount(const QModelIndex &) const {
    return 1;
}

QVariant ServiceListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (index.internalId() == kServerRow) {
        const ServerStatus &server = m_serversWithServices.at(index.row());
        const auto failure = m_failures.constFind(server.serverIp);
        const bool failed = server.state == ServerState::Offline && failure != m_failures.constEnd();
        switch (role) {
        case Qt::DisplayRole:
        case ServerIpRole:
            return server.serverIp;
        case ServerStateRole:
            return QVariant::fromValue(server.state);
        case FailureKindRole:
            return failed ? QVariant::fromValue(failure->kind) : QVariant();
        case FailureTextRole:
            return failed ? QVariant(failure->message) : QVariant();
        case DiscoveryNoteRole:
            return server.discoveryNote;
        case ServerNameRole:
            return serverName(server.serverIp);
        case ServerGroupsRole:
            return serverGroups(server.serverIp);
        case WatchNoteRole:
            return m_fleet ? m_fleet->watch().notWatchedReason(server.serverIp) : QString();
        default:
            return {};
        }
    }
    const ServerStatus &server = m_serversWithServices.at(int(index.internalId() - 1));
    const ServiceStatus &service = server.services.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case ServiceNameRole:
        return service.serviceName;
    case ServerIpRole:
        return server.serverIp;
    case ServerNameRole:
        return serverName(server.serverIp);
    case ServerGroupsRole:
        return serverGroups(server.serverIp);
    case ServiceStateRole:
        return QVariant::fromValue(service.state);
    case DetailRole:
        return service.detail;
    case WorkingRole:
        return m_working.contains({server.serverIp, service.serviceName});
    case StatusTextRole: {
        const auto read = m_readings->find(server.serverIp, service.serviceName);
        return read ? read->text : QString();
    }
    case LastChangedRole:
        return m_fleet ? m_fleet->watch().lastChanged(server.serverIp, service.serviceName) : QDateTime();
    case DiscoveredRole:
        return service.discovered;
    case BootStateRole:
        return service.bootState ? QVariant::fromValue(*service.bootState) : QVariant();
    default:
        return {};
    }
}

QModelIndex ServiceListModel::serverIndex(const QString &serverIp) const {
    const auto row = m_rowOfServer.constFind(serverIp);
    return row == m_rowOfServer.constEnd() ? QModelIndex() : index(*row, 0);
}

QModelIndex ServiceListModel::serviceIndex(const QString &serverIp, const QString &serviceName) const {
    const QModelIndex server = serverIndex(serverIp);
    if (!server.isValid())
        return {};
    const QList<ServiceStatus> &services = m_serversWithServices.at(server.row()).services;
    for (qsizetype i = 0; i < services.size(); ++i) {
        if (services.at(i).serviceName == serviceName)
            return index(int(i), 0, server);
    }
    return {};
}

const ServiceStatus *ServiceListModel::find(const ServiceKey &key) const {
    const QModelIndex at = serviceIndex(key.first, key.second);
    return at.isValid() ? &m_serversWithServices.at(at.parent().row()).services.at(at.row()) : nullptr;
}

std::optional<ServiceStatus> ServiceListModel::service(const QString &serverIp, const QString &serviceName) const {
    const ServiceStatus *found = find({serverIp, serviceName});
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<StatusReading> ServiceListModel::reading(const QString &serverIp, const QString &serviceName) const {
    return m_readings->find(serverIp, serviceName);
}

bool ServiceListModel::isWorking(const QString &serverIp, const QString &serviceName) const {
    return m_working.contains({serverIp, serviceName});
}

void ServiceListModel::serviceChanged(const ServiceKey &key, const QList<int> &roles) {
    if (const QModelIndex at = serviceIndex(key.first, key.second); at.isValid())
        emit dataChanged(at, at, roles);
}

void ServiceListModel::serverChanged(const QString &serverIp, const QList<int> &roles) {
    if (const QModelIndex at = serverIndex(serverIp); at.isValid())
        emit dataChanged(at, at, roles);
}

void ServiceListModel::serverReadingsChanged(const QString &serverIp) {
    const QModelIndex server = serverIndex(serverIp);
    if (const int services = rowCount(server); server.isValid() && services > 0)
        emit dataChanged(index(0, 0, server), index(services - 1, 0, server), {StatusTextRole});
}

void ServiceListModel::showSnapshot(QList<ServerStatus> snapshot) {
    beginResetModel();
    m_names = m_store.serverNames();
    m_groups = m_store.serverGroups();
    m_hasServers = !snapshot.isEmpty();
    snapshot.removeIf([](const ServerStatus &server) { return server.services.isEmpty(); });
    m_serversWithServices = std::move(snapshot);
    m_rowOfServer.clear();
    m_rowOfServer.reserve(m_serversWithServices.size());
    for (qsizetype i = m_serversWithServices.size() - 1; i >= 0; --i)
        m_rowOfServer.insert(m_serversWithServices.at(i).serverIp, int(i)); // the first of an address
    endResetModel();
}

void ServiceListModel::readNamesAgain() {
    beginResetModel();
    m_names = m_store.serverNames();
    m_groups = m_store.serverGroups();
    endResetModel();
}

bool ServiceListModel::inGroup(const QString &serverIp, const QString &group) const {
    const QStringList groups = serverGroups(serverIp);
    return group.isEmpty() ? groups.isEmpty() : groups.contains(group);
}

QStringList ServiceListModel::groupNames() const {
    QStringList names;
    for (const ServerStatus &server : m_serversWithServices) {
        for (const QString &group : serverGroups(server.serverIp)) {
            if (!names.contains(group))
                names.append(group);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

CheckServicesState ServiceListModel::newChecker() const {
    CheckServicesState checker(m_store, {}, m_readings);
    checker.setPassphraseAsker(m_passphraseAsker);
    // The watch's connections are read and worked on without a new login, and a survey's new ones kept.
    if (m_fleet && m_fleet->isOn())
        checker.setWatch(&m_fleet->watch());
    return checker;
}

QCoro::Task<> ServiceListModel::getServerListWithService() {
    co_await survey(std::nullopt);
}

QCoro::Task<> ServiceListModel::surveyServerAgain(QString address) {
    // Started now, the full survey would record this server's old failure over the new result.
    if (m_fullSurveyRunning) {
        if (!m_waitingForFullSurvey.contains(address))
            m_waitingForFullSurvey.append(address);
        co_return;
    }
    co_await survey(address);
}

void ServiceListModel::setSurveysRunning(int count) {
    const bool was = isSurveying();
    m_surveysRunning = count;
    if (was != isSurveying())
        emit surveyingChanged(isSurveying());
}

void ServiceListModel::noteFailure(int survey, const ServerErrorReport &report) {
    m_failures.insert(report.address, report);
    serverChanged(report.address, {FailureKindRole, FailureTextRole});
    emit serverUnreachable(survey, report);
}

void ServiceListModel::forgetFailure(const QString &serverIp) {
    if (m_failures.remove(serverIp) > 0)
        serverChanged(serverIp, {FailureKindRole, FailureTextRole});
}

QCoro::Task<> ServiceListModel::survey(std::optional<QString> onlyServer) {
    setSurveysRunning(m_surveysRunning + 1);
    m_fullSurveyRunning = m_fullSurveyRunning || !onlyServer;
    if (onlyServer) {
        forgetFailure(*onlyServer);
    } else {
        const QStringList failed = m_failures.keys();
        for (const QString &address : failed)
            forgetFailure(address);
    }
    CheckServicesState::ErrorDialogOpener report = [self = QPointer(this),
                                                    survey = ++m_lastSurvey](const ServerErrorReport &failure) {
        if (self)
            self->noteFailure(survey, failure);
    };
    CheckServicesState checker = newChecker();
    const bool watching = m_fleet && m_fleet->isOn();
    auto surveying = whileAlive(this, onlyServer ? checker.surveyServerAgain(*onlyServer, std::move(report))
                                                 : checker.serversChecker(std::move(report)));
    const auto outcome = co_await std::move(surveying);
    if (!outcome)
        co_return; // the model was discarded while the survey ran
    setSurveysRunning(m_surveysRunning - 1);
    if (const auto *failure = std::get_if<VelkoraError>(&*outcome)) {
        emit surveyFailed(failure->message());
    } else {
        showSnapshot(std::get<0>(*outcome));
        if (watching && m_fleet && m_fleet->isOn())
            m_fleet->watch().surveyed(failureKinds());
    }
    if (!onlyServer) {
        m_fullSurveyRunning = false;
        for (const QString &address : std::exchange(m_waitingForFullSurvey, {}))
            surveyServerAgain(address);
    }
}

QCoro::Task<ServiceVerdicts::ActionVerdict> ServiceListModel::work(QString serverIp, QString serviceName,
                                                                   std::optional<ServiceAction> action) {
    const ServiceKey key(serverIp, serviceName);
    if (!find(key))
        throw VelkoraError(tr("%1 on %2 is no longer in the list.").arg(serviceName, serverIp));
    if (m_working.contains(key))
        throw VelkoraError(tr("%1 on %2 is busy; wait for its answer.").arg(serviceName, serverIp));
    m_working[key].start();
    serviceChanged(key, {WorkingRole});

    const auto outcome = co_await ask(key, action);
    if (!outcome)
        co_return {}; // the model was discarded while the server answered
    const auto *failure = std::get_if<VelkoraError>(&*outcome);
    // The work ends with the turn of the icon under way, and lasts at least one.
    const auto elapsed = std::chrono::milliseconds(m_working.value(key).elapsed());
    const auto rest = elapsed < kTurn ? kTurn - elapsed : (kTurn - elapsed % kTurn) % kTurn;
    QTimer::singleShot(rest, this, [this, key] { endWork(key); });
    if (failure)
        throw *failure;
    co_return std::get<0>(*outcome);
}

QCoro::Task<ServiceVerdicts::Verdict> ServiceListModel::readAlongside(QString serverIp, QString serviceName) {
    const ServiceKey key(serverIp, serviceName);
    if (!find(key))
        throw VelkoraError(tr("%1 on %2 is no longer in the list.").arg(serviceName, serverIp));
    const auto outcome = co_await ask(key, std::nullopt);
    if (!outcome)
        co_return {};
    if (const auto *failure = std::get_if<VelkoraError>(&*outcome))
        throw *failure;
    co_return std::get<0>(*outcome).verdict;
}

QCoro::Task<bool> ServiceListModel::canReload(QString serverIp, QString serviceName) {
    CheckServicesState checker = newChecker();
    auto asking = whileAlive(this, checker.canReload(std::move(serverIp), std::move(serviceName)));
    const auto outcome = co_await std::move(asking);
    co_return outcome &&std::holds_alternative<bool>(*outcome) && std::get<bool>(*outcome);
}

QCoro::Task<QString> ServiceListModel::reloadUnits(QString serverIp) {
    CheckServicesState checker = newChecker();
    auto reloading = whileAlive(this, checker.reloadUnits(std::move(serverIp)));
    const auto outcome = co_await std::move(reloading);
    if (!outcome)
        co_return {}; // the model was discarded while the server answered
    if (const auto *failure = std::get_if<VelkoraError>(&*outcome))
        throw *failure;
    co_return std::get<0>(*outcome);
}

QCoro::Task<std::optional<::Outcome<ServiceVerdicts::ActionVerdict>>>
ServiceListModel::ask(ServiceKey key, std::optional<ServiceAction> action) {
    CheckServicesState checker = newChecker();
    auto asking = whileAlive(this, checker.act(key.first, key.second, action));
    auto outcome = co_await std::move(asking);
    // On failure the service keeps its state.
    if (outcome && std::holds_alternative<ServiceVerdicts::ActionVerdict>(*outcome))
        applyVerdict(key, std::get<0>(*outcome).verdict);
    co_return outcome;
}

void ServiceListModel::endWork(const ServiceKey &key) {
    if (m_working.remove(key) > 0)
        serviceChanged(key, {WorkingRole});
}

QHash<QString, FailureKind> ServiceListModel::failureKinds() const {
    QHash<QString, FailureKind> kinds;
    for (auto failure = m_failures.cbegin(); failure != m_failures.cend(); ++failure)
        kinds.insert(failure.key(), failure->kind);
    return kinds;
}

void ServiceListModel::serverRowChanged(const QModelIndex &server) {
    emit dataChanged(server, server);
    if (const int services = rowCount(server); services > 0)
        emit dataChanged(index(0, 0, server), index(services - 1, 0, server));
}

void ServiceListModel::watchRead(const StatusReading &reading, const ServiceVerdicts::Verdict &verdict) {
    m_readings->record(reading);
    applyVerdict({reading.serverIp, reading.serviceName}, verdict);
}

void ServiceListModel::watchChanged(const ServiceChange &change) {
    // The tiles say when the watch last saw them change; a server's own change is each of its services'.
    if (!change.serviceName.isEmpty()) {
        serviceChanged({change.serverIp, change.serviceName}, {LastChangedRole});
        return;
    }
    const QModelIndex server = serverIndex(change.serverIp);
    if (const int services = rowCount(server); server.isValid() && services > 0)
        emit dataChanged(index(0, 0, server), index(services - 1, 0, server), {LastChangedRole});
}

void ServiceListModel::serverLost(const ServerErrorReport &report) {
    const QModelIndex server = serverIndex(report.address);
    if (!server.isValid())
        return;
    m_failures.insert(report.address, report);
    ServerStatus &shown = m_serversWithServices[server.row()];
    shown.state = ServerState::Offline;
    for (ServiceStatus &service : shown.services)
        service = {service.serviceName, ServiceState::Offline, {}, service.discovered};
    m_readings->forgetServer(report.address);
    serverRowChanged(server);
}

void ServiceListModel::serverReached(const ServerStatus &status) {
    const QModelIndex server = serverIndex(status.serverIp);
    if (!server.isValid())
        return;
    ServerStatus &shown = m_serversWithServices[server.row()];
    const auto names = [](const ServerStatus &entry) {
        QStringList list;
        for (const ServiceStatus &service : entry.services) {
            if (!service.discovered)
                list.append(service.serviceName);
        }
        return list;
    };
    if (names(shown) != names(status))
        return; // its services changed since the survey: the next survey shows them
    m_failures.remove(status.serverIp);
    shown = status;
    serverRowChanged(server);
}

void ServiceListModel::applyVerdict(const ServiceKey &key, const ServiceVerdicts::Verdict &verdict) {
    if (verdict.state == ServiceState::Unknown)
        return; // an answer that says nothing known leaves the service as it was
    // The list may have been drawn again meanwhile: the service is found anew.
    const QModelIndex at = serviceIndex(key.first, key.second);
    if (!at.isValid())
        return;
    ServiceStatus &service = m_serversWithServices[at.parent().row()].services[at.row()];
    service.state = verdict.state;
    service.detail = ServiceStates::carriesDetail(verdict.state) ? verdict.detail : QString();
    service.bootState = verdict.bootState;
    emit dataChanged(at, at, {ServiceStateRole, DetailRole, LastChangedRole, BootStateRole});
}

QCoro::Task<> ServiceListModel::watchUnit(QString serverIp, QString unitName) {
    // Named before the co_await: g++ 12 mishandles temporaries inside co_await expressions.
    QStringList servers{serverIp};
    QCoro::Task<> storing = m_store.updateServiceList(std::move(servers), unitName);
    co_await std::move(storing);
    // The list may have been drawn again meanwhile: the unit is found anew.
    const QModelIndex at = serviceIndex(serverIp, unitName);
    if (!at.isValid())
        co_return;
    m_serversWithServices[at.parent().row()].services[at.row()].discovered = false;
    emit dataChanged(at, at, {DiscoveredRole, ServiceStateRole});
}

void ServiceListModel::watchFoundUnits(const QString &serverIp, const QList<ServiceStatus> &units) {
    const QModelIndex server = serverIndex(serverIp);
    if (!server.isValid())
        return;
    QList<ServiceStatus> services = m_serversWithServices.at(server.row()).services;
    const auto firstFound =
        std::find_if(services.begin(), services.end(), [](const ServiceStatus &service) { return service.discovered; });
    const auto same = [](const ServiceStatus &a, const ServiceStatus &b) {
        return a.serviceName == b.serviceName && a.state == b.state && a.detail == b.detail;
    };
    if (std::equal(firstFound, services.end(), units.begin(), units.end(), same))
        return;
    services.erase(firstFound, services.end());
    services += units;
    // New rows: the list is laid out anew, as after a survey.
    QList<ServerStatus> shown = m_serversWithServices;
    shown[server.row()].services = std::move(services);
    showAgain(std::move(shown));
}

void ServiceListModel::ignoreUnit(const QString &unitName) {
    IgnoreRules rules = m_store.ignoreRules();
    if (!rules.patterns.contains(unitName))
        rules.patterns.append(unitName);
    m_store.setIgnoreRules(rules);
    QList<ServerStatus> shown = m_serversWithServices;
    for (ServerStatus &server : shown)
        server.services.removeIf([&rules](const ServiceStatus &service) {
            return service.discovered && rules.ignores(service.serviceName);
        });
    showAgain(std::move(shown));
}

void ServiceListModel::showAgain(QList<ServerStatus> servers) {
    // The servers without services of the snapshot are still there: only the shown ones changed.
    const bool hadServers = m_hasServers;
    showSnapshot(std::move(servers));
    m_hasServers = hadServers;
}
