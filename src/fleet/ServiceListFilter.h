#pragma once

#include "fleet/FleetCounts.h"

#include <QAbstractProxyModel>
#include <optional>

class ServiceListModel;

// What the home list shows of its model: the servers and services that match the search (part of the
// address or of the service name, in any case), the group chosen, the figure chosen in the summary line,
// "problems only" (services not active, which takes in every service of an unreachable server) and "boot
// drift" (services whose state is not what their boot state says: BootDrift), all at once. A server
// shows when any of its services does. A service that works stays shown until its work ends, so that its
// tile does not leave the view while its icon turns. Without a filter it shows the model as it is.
//
// Any change of what is shown resets this model: the list is laid out anew either way, and a reset costs
// it one pass where a filter change could take hundreds of row moves.
class ServiceListFilter : public QAbstractProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceListFilter)

public:
    explicit ServiceListFilter(ServiceListModel *source, QObject *parent = nullptr);

    void setSearch(const QString &text);
    void setFigure(std::optional<FleetFigure> figure);
    void setProblemsOnly(bool problemsOnly);
    void setBootDriftOnly(bool bootDriftOnly);
    // Only the servers of this group (the empty name: those in no group); nothing: any.
    void setGroup(std::optional<QString> group);
    // Clears the search, the group, the figure, "problems only" and "boot drift" at once.
    void showAll();
    const QString &search() const { return m_search; }
    std::optional<FleetFigure> figure() const { return m_figure; }
    bool problemsOnly() const { return m_problemsOnly; }
    bool bootDriftOnly() const { return m_bootDriftOnly; }
    const std::optional<QString> &group() const { return m_group; }
    bool isFiltering() const { return !m_search.isEmpty() || m_figure || m_problemsOnly || m_bootDriftOnly || m_group; }

    // Whether the service is shown.
    bool shows(const QString &serverIp, const QString &serviceName) const;
    // What the filters hide of the model's servers and services.
    int hiddenServers() const;
    int hiddenServices() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

signals:
    // What is shown changed: the filters, or the services that match them.
    void shownChanged();

private:
    // A shown server: its row in the model and the model's rows of its shown services, in order.
    struct ShownServer {
        int sourceRow = 0;
        QList<int> services;
        bool operator==(const ShownServer &other) const = default;
    };

    // The shown servers by the filters, keeping those services shown that work when `keepWorking`.
    QList<ShownServer> shownServers(bool keepWorking) const;
    void takeShown(QList<ShownServer> servers);
    // Resets this model to what the filters show now.
    void refilter(bool keepWorking);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    ServiceListModel *m_source;
    QString m_search;
    std::optional<FleetFigure> m_figure;
    bool m_problemsOnly = false;
    bool m_bootDriftOnly = false;
    std::optional<QString> m_group;
    QList<ShownServer> m_servers;
    // Each model row's shown row, -1 for a hidden server.
    QList<int> m_rowOfSourceServer;
    int m_shownServices = 0;
};
