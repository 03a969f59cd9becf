#pragma once

#include "fleet/ServiceListModel.h"

#include <QObject>
#include <QSet>
#include <optional>

class QAbstractItemModel;

// The services chosen for an action on many servers at once, by server address and service name, so
// that the choice holds while filters change what the list shows. Only services that can act are
// chosen: those of an unreachable server, and those systemd does not know, sudo refused or whose name
// is no unit name are left out with the reason, and leave the choice when a new answer puts them there.
class ServiceSelection : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceSelection)

public:
    using Key = ServiceListModel::ServiceKey;

    explicit ServiceSelection(ServiceListModel *model, QObject *parent = nullptr);

    bool contains(const Key &key) const { return m_selected.contains(key); }
    int count() const { return int(m_selected.size()); }
    bool isEmpty() const { return m_selected.isEmpty(); }
    // The chosen services in the order of the list.
    QList<Key> inListOrder() const;
    // Why a service cannot be chosen, or nothing when it can.
    std::optional<QString> whyLeftOut(const Key &key) const;

    // Each of these gives, as a sentence for the operator, why services were left out, or nothing.
    // Chooses the service, or lets it go when it was chosen.
    QString toggle(const Key &key);
    // Chooses every service `shown` holds from the last one toggled to `key`, both included.
    QString extendTo(const Key &key, const QAbstractItemModel &shown);
    // Chooses every service `shown` holds.
    QString selectAll(const QAbstractItemModel &shown);
    // Chooses every service `shown` holds of the group's servers (the empty name: those in no group).
    QString selectGroup(const QAbstractItemModel &shown, const QString &group);
    void clear();

signals:
    // These services were chosen or let go.
    void changed(const QList<Key> &keys);

private:
    // Chooses those of `keys` that can act; gives why the others were left out.
    QString add(const QList<Key> &keys);
    void remove(const QList<Key> &keys);
    // Lets go of the chosen services that are gone from the list or can no longer act.
    void dropThoseThatCannotAct();

    ServiceListModel *m_model;
    QSet<Key> m_selected;
    std::optional<Key> m_anchor;
};
