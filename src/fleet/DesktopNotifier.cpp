#include "fleet/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSet>

namespace {

// What a service did, in the words of the sentence "nginx stopped on 127.0.0.5".
QString didWhat(ServiceState to) {
    switch (to) {
    case ServiceState::Active:
        return DesktopNotifier::tr("started");
    case ServiceState::Inactive:
        return DesktopNotifier::tr("stopped");
    case ServiceState::Failed:
        return DesktopNotifier::tr("failed");
    case ServiceState::Changing:
        return DesktopNotifier::tr("is changing");
    case ServiceState::NotFound:
        return DesktopNotifier::tr("is missing");
    case ServiceState::SudoRefused:
        return DesktopNotifier::tr("is refused by sudo");
    default:
        return DesktopNotifier::tr("changed");
    }
}

QString sentence(const ServiceChange &change) {
    if (change.serviceName.isEmpty())
        return change.to == ServiceState::Offline ? DesktopNotifier::tr("%1 is offline").arg(change.serverIp)
                                                  : DesktopNotifier::tr("%1 is back").arg(change.serverIp);
    return DesktopNotifier::tr("%1 %2 on %3").arg(change.serviceName, didWhat(change.to), change.serverIp);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent) {
    m_burstEnd.setSingleShot(true);
    m_burstEnd.setInterval(kBurst);
    connect(&m_burstEnd, &QTimer::timeout, this, &DesktopNotifier::send);
}

void DesktopNotifier::add(const ServiceChange &change) {
    m_burst.append(change);
    if (!m_burstEnd.isActive())
        m_burstEnd.start();
}

QString DesktopNotifier::summary(const QList<ServiceChange> &burst) {
    if (burst.size() == 1)
        return sentence(burst.first());
    QSet<QString> servers;
    bool servicesOnly = true;
    for (const ServiceChange &change : burst) {
        servers.insert(change.serverIp);
        servicesOnly = servicesOnly && !change.serviceName.isEmpty();
    }
    if (servers.size() == 1)
        return servicesOnly ? tr("%1 services changed on %2").arg(burst.size()).arg(burst.first().serverIp)
                            : tr("%1 changes on %2").arg(burst.size()).arg(burst.first().serverIp);
    return servicesOnly ? tr("%1 services changed on %2 servers").arg(burst.size()).arg(servers.size())
                        : tr("%1 changes on %2 servers").arg(burst.size()).arg(servers.size());
}

QString DesktopNotifier::body(const QList<ServiceChange> &burst) {
    QStringList lines;
    for (const ServiceChange &change : burst)
        lines.append(sentence(change));
    return lines.join(u'\n');
}

void DesktopNotifier::send() {
    const QList<ServiceChange> burst = std::exchange(m_burst, {});
    if (burst.isEmpty())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Velkora") << uint(0) << QStringLiteral("velkora") << summary(burst)
           << (burst.size() == 1 ? QString() : body(burst)) << QStringList() << QVariantMap() << int(-1);
    // Not waited for: a desktop without a notification service answers with an error, which changes nothing.
    QDBusConnection::sessionBus().asyncCall(notify);
}
