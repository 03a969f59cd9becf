#include "fleet/FleetWatch.h"

#include "store/DataBase.h"

FleetWatch::FleetWatch(DataBase &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_watch(store) {
    connect(&m_watch, &ServiceWatch::changed, &m_history, &ChangeHistory::add);
    connect(&m_watch, &ServiceWatch::changed, &m_notifier, &DesktopNotifier::add);
    connect(&store, &DataBase::wiped, this, &FleetWatch::restore);
}

void FleetWatch::restore() {
    if (m_store.watching() != isOn()) {
        m_watch.setOn(m_store.watching());
        emit onChanged(isOn());
    }
}

void FleetWatch::setOn(bool on) {
    m_store.setWatching(on);
    if (on == isOn())
        return;
    m_watch.setOn(on);
    emit onChanged(on);
}
