#pragma once

#include "fleet/ChangeHistory.h"
#include "fleet/DesktopNotifier.h"
#include "fleet/QuietHours.h"
#include "remote/ServiceWatch.h"

#include <QObject>

class DataBase;

// The watch over the fleet, for the whole run: whether the operator keeps watch (remembered in the
// preferences), the watch itself, the history of what it saw, the desktop's notifications of it and the
// operator's mutes, which keep some of them off the desktop. Home
// screens come and go; the watch goes on under the forms.
class FleetWatch : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetWatch)

public:
    // `clock`: the time the mutes end by (tests drive their own).
    explicit FleetWatch(DataBase &store, QuietHours::Clock clock = {}, QObject *parent = nullptr);

    ServiceWatch &watch() { return m_watch; }
    ChangeHistory &history() { return m_history; }
    QuietHours &quietHours() { return m_quiet; }
    // As the store says (the operator's last choice; off after a wipe): the watch's on and off have no
    // other record.
    bool isOn() const { return m_watch.isOn(); }
    // Remembered in the preferences; the home screens connect the servers (ServiceListModel).
    void setOn(bool on);

signals:
    void onChanged(bool on);

private:
    ServiceWatch m_watch;
    ChangeHistory m_history;
    DesktopNotifier m_notifier;
    QuietHours m_quiet;
};
