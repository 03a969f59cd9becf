#include "fleet/FleetWatch.h"

#include "store/DataBase.h"

FleetWatch::FleetWatch(DataBase &store, QuietHours::Clock clock, QObject *parent)
    : QObject(parent)
    , m_watch(store)
    , m_notifier([&store] { return store.serverNames(); })
    , m_quiet(store, std::move(clock)) {
    connect(&m_watch, &ServiceWatch::changed, this, [this](const ServiceChange &change) {
        // A muted change shows as any other; only the desktop is not told.
        const bool muted = m_quiet.take(change);
        m_history.add(change, muted);
        if (!muted)
            m_notifier.add(change);
    });
    connect(&m_quiet, &QuietHours::summaryReady, &m_notifier,
            [this](const QString &summary) { m_notifier.tell(summary); });
    // The wipe took the watch's "on" with it (the watch has let its servers go).
    connect(&store, &DataBase::wiped, this, [this] { emit onChanged(isOn()); });
}

void FleetWatch::setOn(bool on) {
    const bool was = isOn();
    m_watch.setOn(on);
    if (on != was)
        emit onChanged(on);
}
