#include "fleet/ServiceSelection.h"

#include <QAbstractItemModel>
#include <QMap>
#include <QSet>
#include <functional>

namespace {

using Key = ServiceSelection::Key;

// The services `shown` holds, in its order, each once (a server shown under two groups is one); with
// `servers`, those of the servers it takes.
QList<Key> shownKeys(const QAbstractItemModel &shown,
                     const std::function<bool(const QString &serverIp)> &servers = nullptr) {
    QList<Key> keys;
    QSet<Key> seen;
    for (int s = 0; s < shown.rowCount(); ++s) {
        const QModelIndex server = shown.index(s, 0);
        const QString serverIp = server.data(ServiceListModel::ServerIpRole).toString();
        if (shown.rowCount(server) == 0 || (servers && !servers(serverIp)))
            continue;
        for (int j = 0; j < shown.rowCount(server); ++j) {
            Key key{serverIp, shown.index(j, 0, server).data(ServiceListModel::ServiceNameRole).toString()};
            if (!seen.contains(key)) {
                seen.insert(key);
                keys.append(std::move(key));
            }
        }
    }
    return keys;
}

} // namespace

ServiceSelection::ServiceSelection(ServiceListModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model) {
    connect(model, &QAbstractItemModel::modelReset, this, &ServiceSelection::dropThoseThatCannotAct);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(ServiceListModel::ServiceStateRole))
                    dropThoseThatCannotAct();
            });
}

QList<Key> ServiceSelection::inListOrder() const {
    QList<Key> ordered;
    ordered.reserve(m_selected.size());
    for (const ServerStatus &server : m_model->serversWithServices()) {
        for (const ServiceStatus &service : server.services) {
            if (const Key key{server.serverIp, service.serviceName}; m_selected.contains(key))
                ordered.append(key);
        }
    }
    return ordered;
}

std::optional<QString> ServiceSelection::whyLeftOut(const Key &key) const {
    const std::optional<ServiceStatus> service = m_model->service(key.first, key.second);
    if (!service)
        return tr("no longer in the list");
    if (service->discovered)
        return tr("not watched");
    switch (service->state) {
    case ServiceState::Offline:
        return tr("server unreachable");
    case ServiceState::NotFound:
        return tr("not found by systemd");
    case ServiceState::SudoRefused:
        return tr("refused by sudo");
    case ServiceState::InvalidName:
        return tr("not a unit name");
    default:
        return std::nullopt;
    }
}

QString ServiceSelection::toggle(const Key &key) {
    m_anchor = key;
    if (m_selected.contains(key)) {
        remove({key});
        return {};
    }
    if (const std::optional<QString> why = whyLeftOut(key))
        return tr("%1 on %2 cannot be chosen: %3.").arg(key.second, key.first, *why);
    return add({key});
}

QString ServiceSelection::extendTo(const Key &key, const QAbstractItemModel &shown) {
    const QList<Key> keys = shownKeys(shown);
    const qsizetype from = m_anchor ? keys.indexOf(*m_anchor) : -1;
    const qsizetype to = keys.indexOf(key);
    if (from < 0 || to < 0)
        return toggle(key); // nothing to extend from: the service alone
    return add(keys.mid(std::min(from, to), std::abs(to - from) + 1));
}

QString ServiceSelection::selectAll(const QAbstractItemModel &shown) {
    return add(shownKeys(shown));
}

QString ServiceSelection::selectGroup(const QAbstractItemModel &shown, const QString &group) {
    return add(shownKeys(shown, [this, &group](const QString &serverIp) { return m_model->inGroup(serverIp, group); }));
}

void ServiceSelection::clear() {
    remove(m_selected.values());
    m_anchor.reset();
}

QString ServiceSelection::add(const QList<Key> &keys) {
    QList<Key> added;
    QMap<QString, int> leftOut; // by reason
    for (const Key &key : keys) {
        if (const std::optional<QString> why = whyLeftOut(key)) {
            ++leftOut[*why];
        } else if (!m_selected.contains(key)) {
            m_selected.insert(key);
            added.append(key);
        }
    }
    if (!added.isEmpty())
        emit changed(added);
    if (leftOut.isEmpty())
        return {};
    QStringList reasons;
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it)
        reasons.append(tr("%1 (%2)").arg(it.key()).arg(it.value()));
    return tr("Left out, as they cannot act: %1.").arg(reasons.join(tr(", ")));
}

void ServiceSelection::remove(const QList<Key> &keys) {
    QList<Key> removed;
    for (const Key &key : keys) {
        if (m_selected.remove(key))
            removed.append(key);
    }
    if (!removed.isEmpty())
        emit changed(removed);
}

void ServiceSelection::dropThoseThatCannotAct() {
    QList<Key> gone;
    for (const Key &key : std::as_const(m_selected)) {
        if (whyLeftOut(key))
            gone.append(key);
    }
    remove(gone);
}
