#pragma once

#include "remote/ServiceWatch.h"

#include <QList>
#include <QObject>
#include <QTimer>

// Tells the desktop of the watch's changes through org.freedesktop.Notifications on the session bus:
// one notification for each burst of changes that come within two seconds of its first ("nginx stopped
// on 127.0.0.5", "5 services changed on 3 servers"). Where no notification service runs, the call goes
// nowhere and nothing else happens.
class DesktopNotifier : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    static constexpr std::chrono::milliseconds kBurst{2000};

    explicit DesktopNotifier(QObject *parent = nullptr);

    void add(const ServiceChange &change);

    // The notification's title and text for a burst of changes.
    static QString summary(const QList<ServiceChange> &burst);
    static QString body(const QList<ServiceChange> &burst);

private:
    void send();

    QList<ServiceChange> m_burst;
    QTimer m_burstEnd;
};
