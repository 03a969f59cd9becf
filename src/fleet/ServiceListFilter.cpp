#include "fleet/ServiceListFilter.h"

#include "fleet/BootDrift.h"
#include "fleet/ServerRowId.h"
#include "fleet/ServiceListModel.h"

ServiceListFilter::ServiceListFilter(ServiceListModel *source, QObject *parent)
    : QAbstractProxyModel(parent)
    , m_source(source) {
    QAbstractProxyModel::setSourceModel(source);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &ServiceListFilter::beginResetModel);
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        takeShown(shownServers(false));
        endResetModel();
        emit shownChanged();
    });
    // The model changes its rows only by resets; should that ever change, this model follows all the same.
    const auto followRows = [this] { refilter(false); };
    connect(source, &QAbstractItemModel::rowsInserted, this, followRows);
    connect(source, &QAbstractItemModel::rowsRemoved, this, followRows);
    connect(source, &QAbstractItemModel::rowsMoved, this, followRows);
    connect(source, &QAbstractItemModel::layoutChanged, this, followRows);
    connect(source, &QAbstractItemModel::dataChanged, this, &ServiceListFilter::sourceDataChanged);
    takeShown(shownServers(false));
}

void ServiceListFilter::setSearch(const QString &text) {
    if (text == m_search)
        return;
    m_search = text;
    refilter(false);
}

void ServiceListFilter::setFigure(std::optional<FleetFigure> figure) {
    if (figure == m_figure)
        return;
    m_figure = figure;
    refilter(false);
}

void ServiceListFilter::setProblemsOnly(bool problemsOnly) {
    if (problemsOnly == m_problemsOnly)
        return;
    m_problemsOnly = problemsOnly;
    refilter(false);
}

void ServiceListFilter::setBootDriftOnly(bool bootDriftOnly) {
    if (bootDriftOnly == m_bootDriftOnly)
        return;
    m_bootDriftOnly = bootDriftOnly;
    refilter(false);
}

void ServiceListFilter::setGroup(std::optional<QString> group) {
    if (group == m_group)
        return;
    m_group = std::move(group);
    refilter(false);
}

void ServiceListFilter::showAll() {
    if (!isFiltering())
        return;
    m_search.clear();
    m_group.reset();
    m_figure.reset();
    m_problemsOnly = false;
    m_bootDriftOnly = false;
    refilter(false);
}

bool ServiceListFilter::shows(const QString &serverIp, const QString &serviceName) const {
    return mapFromSource(m_source->serviceIndex(serverIp, serviceName)).isValid();
}

int ServiceListFilter::hiddenServers() const {
    return int(m_source->serversWithServices().size() - m_servers.size());
}

int ServiceListFilter::hiddenServices() const {
    int services = 0;
    for (const ServerStatus &server : m_source->serversWithServices())
        services += int(server.services.size());
    return services - m_shownServices;
}

QList<ServiceListFilter::ShownServer> ServiceListFilter::shownServers(bool keepWorking) const {
    const QList<ServerStatus> &servers = m_source->serversWithServices();
    const auto matches = [this](const ServerStatus &server, const ServiceStatus &service) {
        if (m_group && !m_source->inGroup(server.serverIp, *m_group))
            return false;
        if (m_figure && !FleetCounts::counts(*m_figure, server, service))
            return false;
        if (m_problemsOnly && service.state == ServiceState::Active)
            return false;
        if (m_bootDriftOnly && BootDrifts::of(service) == BootDrift::None)
            return false;
        return m_search.isEmpty() || server.serverIp.contains(m_search, Qt::CaseInsensitive) ||
               m_source->serverName(server.serverIp).contains(m_search, Qt::CaseInsensitive) ||
               service.serviceName.contains(m_search, Qt::CaseInsensitive);
    };
    QList<ShownServer> shown;
    for (int s = 0; s < servers.size(); ++s) {
        const ServerStatus &server = servers.at(s);
        const int shownBefore = keepWorking ? m_rowOfSourceServer.value(s, -1) : -1;
        ShownServer row{s, {}};
        for (int j = 0; j < server.services.size(); ++j) {
            const ServiceStatus &service = server.services.at(j);
            if (matches(server, service) || (shownBefore >= 0 && m_servers.at(shownBefore).services.contains(j) &&
                                             m_source->isWorking(server.serverIp, service.serviceName)))
                row.services.append(j);
        }
        if (!row.services.isEmpty())
            shown.append(std::move(row));
    }
    return shown;
}

void ServiceListFilter::takeShown(QList<ShownServer> servers) {
    m_servers = std::move(servers);
    m_rowOfSourceServer.fill(-1, m_source->rowCount());
    m_shownServices = 0;
    for (int row = 0; row < m_servers.size(); ++row) {
        m_rowOfSourceServer[m_servers.at(row).sourceRow] = row;
        m_shownServices += int(m_servers.at(row).services.size());
    }
}

void ServiceListFilter::refilter(bool keepWorking) {
    beginResetModel();
    takeShown(shownServers(keepWorking));
    endResetModel();
    emit shownChanged();
}

void ServiceListFilter::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                          const QList<int> &roles) {
    const QModelIndex sourceServer = topLeft.parent();
    const auto changed = [&roles](int role) { return roles.isEmpty() || roles.contains(role); };
    // A service that changes its state or boot state, or ends its work, may come into the filters or leave them.
    if (isFiltering() && sourceServer.isValid() &&
        (changed(ServiceListModel::ServiceStateRole) || changed(ServiceListModel::BootStateRole) ||
         changed(ServiceListModel::WorkingRole))) {
        if (shownServers(true) != m_servers) {
            refilter(true);
            return;
        }
    }
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex shown = mapFromSource(m_source->index(row, 0, sourceServer));
        if (shown.isValid())
            emit dataChanged(shown, shown, roles);
    }
}

QModelIndex ServiceListFilter::index(int row, int column, const QModelIndex &parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, parent.isValid() ? quintptr(parent.row()) + 1 : kServerRow);
}

QModelIndex ServiceListFilter::parent(const QModelIndex &child) const {
    if (!child.isValid() || child.internalId() == kServerRow)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kServerRow);
}

int ServiceListFilter::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return int(m_servers.size());
    if (parent.internalId() != kServerRow || parent.column() != 0)
        return 0; // services have no rows beneath them
    return int(m_servers.at(parent.row()).services.size());
}

int ServiceListFilter::columnCount(const QModelIndex &) const {
    return 1;
}

bool ServiceListFilter::hasChildren(const QModelIndex &parent) const {
    return rowCount(parent) > 0;
}

QModelIndex ServiceListFilter::mapToSource(const QModelIndex &proxyIndex) const {
    if (!proxyIndex.isValid())
        return {};
    if (proxyIndex.internalId() == kServerRow)
        return m_source->index(m_servers.at(proxyIndex.row()).sourceRow, proxyIndex.column());
    const ShownServer &server = m_servers.at(int(proxyIndex.internalId() - 1));
    return m_source->index(server.services.at(proxyIndex.row()), proxyIndex.column(),
                           m_source->index(server.sourceRow, 0));
}

QModelIndex ServiceListFilter::mapFromSource(const QModelIndex &sourceIndex) const {
    if (!sourceIndex.isValid())
        return {};
    const QModelIndex sourceServer = sourceIndex.parent();
    if (!sourceServer.isValid()) {
        const int row = m_rowOfSourceServer.value(sourceIndex.row(), -1);
        return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
    }
    const int serverRow = m_rowOfSourceServer.value(sourceServer.row(), -1);
    if (serverRow < 0)
        return {};
    const int row = int(m_servers.at(serverRow).services.indexOf(sourceIndex.row()));
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column(), index(serverRow, 0));
}
