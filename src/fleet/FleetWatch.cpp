#include "fleet/FleetWatch.h"

#include "store/DataBase.h"

FleetWatch::FleetWatch(DataBase &store, QObject *parent)
    : QObject(parent)
    , m_watch(store)
    , m_notifier([&store] { return store.serverNames(); }) {
    connect(&m_watch, &ServiceWatch::changed, &m_history, &ChangeHistory::add);
    connect(&m_watch, &ServiceWatch::changed, &m_notifier, &DesktopNotifier::add);
    // The wipe took the watch's "on" with it (the watch has let its servers go).
    connect(&store, &DataBase::wiped, this, [this] { emit onChanged(isOn()); });
}

void FleetWatch::setOn(bool on) {
    const bool was = isOn();
    m_watch.setOn(on);
    if (on != was)
        emit onChanged(on);
}
