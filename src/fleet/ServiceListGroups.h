#pragma once

#include "fleet/FleetCounts.h"
#include "fleet/ServiceListModel.h"

#include <QAbstractProxyModel>
#include <QHash>
#include <QSet>

class ServiceListFilter;

// The home list by group: a row for each group the filter shows a server of, in alphabetical order, and
// "No group" last for the servers in none; under each group row, unless it is collapsed, the rows of its
// servers as the filter shows them, each with its services. A server in two groups shows under both. Group
// rows have no rows beneath them and carry GroupRole; server and service rows keep the model's roles.
//
// Any change of what the filter shows resets this model too, as the filter resets itself.
class ServiceListGroups : public QAbstractProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceListGroups)

public:
    enum Role {
        GroupRole = ServiceListModel::FirstFreeRole, // QString, on group rows: the name, empty for "No group"
        GroupCollapsedRole,                          // bool, on group rows
    };

    ServiceListGroups(ServiceListModel *model, ServiceListFilter *filter, QObject *parent = nullptr);

    static bool isGroupRow(const QModelIndex &index) { return index.data(GroupRole).isValid(); }
    // A collapsed group shows its row alone.
    void setCollapsed(const QString &group, bool collapsed);
    bool isCollapsed(const QString &group) const { return m_collapsed.contains(group); }
    // The figures of every server of the group in the last snapshot, whatever the filter shows of it.
    FleetCounts counts(const QString &group) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    // A top row: a group's, or a server's under the group it follows.
    struct Row {
        QString group;
        int sourceRow = -1; // the filter's row of the server; -1 for the group's own row
    };

    void rebuild();
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    ServiceListModel *m_model;
    ServiceListFilter *m_filter;
    QList<Row> m_rows;
    // The rows each of the filter's servers shows in, one per group it is in.
    QHash<int, QList<int>> m_rowsOfSource;
    QList<int> m_groupRows;
    QSet<QString> m_collapsed;
};
