#include "fleet/ServiceListGroups.h"

#include "fleet/ServerRowId.h"
#include "fleet/ServiceListFilter.h"

ServiceListGroups::ServiceListGroups(ServiceListModel *model, ServiceListFilter *filter, QObject *parent)
    : QAbstractProxyModel(parent)
    , m_model(model)
    , m_filter(filter) {
    QAbstractProxyModel::setSourceModel(filter);
    connect(filter, &QAbstractItemModel::modelAboutToBeReset, this, &ServiceListGroups::beginResetModel);
    connect(filter, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
    const auto followRows = [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    };
    connect(filter, &QAbstractItemModel::rowsInserted, this, followRows);
    connect(filter, &QAbstractItemModel::rowsRemoved, this, followRows);
    connect(filter, &QAbstractItemModel::rowsMoved, this, followRows);
    connect(filter, &QAbstractItemModel::layoutChanged, this, followRows);
    connect(filter, &QAbstractItemModel::dataChanged, this, &ServiceListGroups::sourceDataChanged);
    rebuild();
}

void ServiceListGroups::setCollapsed(const QString &group, bool collapsed) {
    if (collapsed == isCollapsed(group))
        return;
    beginResetModel();
    if (collapsed)
        m_collapsed.insert(group);
    else
        m_collapsed.remove(group);
    rebuild();
    endResetModel();
}

FleetCounts ServiceListGroups::counts(const QString &group) const {
    QList<ServerStatus> servers;
    for (const ServerStatus &server : m_model->serversWithServices()) {
        if (m_model->inGroup(server.serverIp, group))
            servers.append(server);
    }
    return FleetCounts::of(servers);
}

void ServiceListGroups::rebuild() {
    m_rows.clear();
    m_rowsOfSource.clear();
    m_groupRows.clear();
    QStringList groups = m_model->groupNames();
    groups.append(QString()); // "No group", last
    const int servers = m_filter->rowCount();
    for (const QString &group : std::as_const(groups)) {
        QList<int> members;
        for (int s = 0; s < servers; ++s) {
            if (m_model->inGroup(m_filter->index(s, 0).data(ServiceListModel::ServerIpRole).toString(), group))
                members.append(s);
        }
        if (members.isEmpty())
            continue;
        m_groupRows.append(int(m_rows.size()));
        m_rows.append({group, -1});
        if (isCollapsed(group))
            continue;
        for (const int s : std::as_const(members)) {
            m_rowsOfSource[s].append(int(m_rows.size()));
            m_rows.append({group, s});
        }
    }
}

void ServiceListGroups::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                          const QList<int> &roles) {
    const QModelIndex sourceServer = topLeft.parent();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int server = sourceServer.isValid() ? sourceServer.row() : row;
        for (const int shown : m_rowsOfSource.value(server)) {
            const QModelIndex at = sourceServer.isValid() ? index(row, 0, index(shown, 0)) : index(shown, 0);
            emit dataChanged(at, at, roles);
        }
    }
    // A state that changes changes the figures of its groups.
    const auto changed = [&roles](int role) { return roles.isEmpty() || roles.contains(role); };
    if (changed(ServiceListModel::ServiceStateRole) || changed(ServiceListModel::ServerStateRole)) {
        for (const int group : std::as_const(m_groupRows))
            emit dataChanged(index(group, 0), index(group, 0), {GroupRole});
    }
}

QModelIndex ServiceListGroups::index(int row, int column, const QModelIndex &parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, parent.isValid() ? quintptr(parent.row()) + 1 : kServerRow);
}

QModelIndex ServiceListGroups::parent(const QModelIndex &child) const {
    if (!child.isValid() || child.internalId() == kServerRow)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kServerRow);
}

int ServiceListGroups::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.internalId() != kServerRow || parent.column() != 0)
        return 0; // services have no rows beneath them
    const int sourceRow = m_rows.at(parent.row()).sourceRow;
    return sourceRow < 0 ? 0 : m_filter->rowCount(m_filter->index(sourceRow, 0));
}

int ServiceListGroups::columnCount(const QModelIndex &) const {
    return 1;
}

bool ServiceListGroups::hasChildren(const QModelIndex &parent) const {
    return rowCount(parent) > 0;
}

QVariant ServiceListGroups::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.internalId() != kServerRow)
        return QAbstractProxyModel::data(index, role);
    const Row &row = m_rows.at(index.row());
    if (row.sourceRow >= 0)
        return role == GroupRole || role == GroupCollapsedRole ? QVariant() : QAbstractProxyModel::data(index, role);
    switch (role) {
    case GroupRole:
        return row.group;
    case GroupCollapsedRole:
        return isCollapsed(row.group);
    default:
        return {};
    }
}

QModelIndex ServiceListGroups::mapToSource(const QModelIndex &proxyIndex) const {
    if (!proxyIndex.isValid())
        return {};
    if (proxyIndex.internalId() == kServerRow) {
        const int sourceRow = m_rows.at(proxyIndex.row()).sourceRow;
        return sourceRow < 0 ? QModelIndex() : m_filter->index(sourceRow, proxyIndex.column());
    }
    const int sourceRow = m_rows.at(int(proxyIndex.internalId() - 1)).sourceRow;
    return m_filter->index(proxyIndex.row(), proxyIndex.column(), m_filter->index(sourceRow, 0));
}

QModelIndex ServiceListGroups::mapFromSource(const QModelIndex &sourceIndex) const {
    if (!sourceIndex.isValid())
        return {};
    // A server under two groups maps to its first row.
    const QModelIndex sourceServer = sourceIndex.parent();
    const QList<int> rows = m_rowsOfSource.value(sourceServer.isValid() ? sourceServer.row() : sourceIndex.row());
    if (rows.isEmpty())
        return {};
    if (!sourceServer.isValid())
        return index(rows.first(), sourceIndex.column());
    return index(sourceIndex.row(), sourceIndex.column(), index(rows.first(), 0));
}
