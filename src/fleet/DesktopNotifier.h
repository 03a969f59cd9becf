#pragma once

#include "remote/ServiceWatch.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

// Tells the desktop of the watch's changes through org.freedesktop.Notifications on the session bus:
// one notification for each burst of changes that come within two seconds of its first ("nginx stopped
// on 127.0.0.5", "5 services changed on 3 servers"). Where no notification service runs, the call goes
// nowhere and nothing else happens. A server with a display name is named "web3 (127.0.0.5)".
class DesktopNotifier : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    static constexpr std::chrono::milliseconds kBurst{2000};

    // The display names of the servers by address, asked once for each notification.
    using ServerNames = std::function<QHash<QString, QString>()>;

    explicit DesktopNotifier(ServerNames names = {}, QObject *parent = nullptr);

    void add(const ServiceChange &change);
    // One notification at once, outside the bursts (the summary of a mute that ended).
    void tell(const QString &summary, const QString &body = {});

    // The notification's title and text for a burst of changes.
    static QString summary(const QList<ServiceChange> &burst, const QHash<QString, QString> &names = {});
    static QString body(const QList<ServiceChange> &burst, const QHash<QString, QString> &names = {});

private:
    void send();

    ServerNames m_names;
    QList<ServiceChange> m_burst;
    QTimer m_burstEnd;
};
