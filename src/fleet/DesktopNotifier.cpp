#include "fleet/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSet>

#include "store/ServerRecord.h"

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

QString serverOf(const ServiceChange &change, const QHash<QString, QString> &names) {
    return ServerRecord::shownName(change.serverIp, names.value(change.serverIp));
}

QString sentence(const ServiceChange &change, const QHash<QString, QString> &names) {
    const QString server = serverOf(change, names);
    if (change.serviceName.isEmpty())
        return change.to == ServiceState::Offline ? DesktopNotifier::tr("%1 is offline").arg(server)
                                                  : DesktopNotifier::tr("%1 is back").arg(server);
    return DesktopNotifier::tr("%1 %2 on %3").arg(change.serviceName, didWhat(change.to), server);
}

} // namespace

DesktopNotifier::DesktopNotifier(ServerNames names, QObject *parent)
    : QObject(parent)
    , m_names(std::move(names)) {
    m_burstEnd.setSingleShot(true);
    m_burstEnd.setInterval(kBurst);
    connect(&m_burstEnd, &QTimer::timeout, this, &DesktopNotifier::send);
}

void DesktopNotifier::add(const ServiceChange &change) {
    m_burst.append(change);
    if (!m_burstEnd.isActive())
        m_burstEnd.start();
}

QString DesktopNotifier::summary(const QList<ServiceChange> &burst, const QHash<QString, QString> &names) {
    if (burst.size() == 1)
        return sentence(burst.first(), names);
    QSet<QString> servers;
    bool servicesOnly = true;
    for (const ServiceChange &change : burst) {
        servers.insert(change.serverIp);
        servicesOnly = servicesOnly && !change.serviceName.isEmpty();
    }
    if (servers.size() == 1)
        return servicesOnly ? tr("%1 services changed on %2").arg(burst.size()).arg(serverOf(burst.first(), names))
                            : tr("%1 changes on %2").arg(burst.size()).arg(serverOf(burst.first(), names));
    return servicesOnly ? tr("%1 services changed on %2 servers").arg(burst.size()).arg(servers.size())
                        : tr("%1 changes on %2 servers").arg(burst.size()).arg(servers.size());
}

QString DesktopNotifier::body(const QList<ServiceChange> &burst, const QHash<QString, QString> &names) {
    QStringList lines;
    for (const ServiceChange &change : burst)
        lines.append(sentence(change, names));
    return lines.join(u'\n');
}

void DesktopNotifier::send() {
    const QList<ServiceChange> burst = std::exchange(m_burst, {});
    if (burst.isEmpty())
        return;
    const QHash<QString, QString> names = m_names ? m_names() : QHash<QString, QString>();
    tell(summary(burst, names), burst.size() == 1 ? QString() : body(burst, names));
}

void DesktopNotifier::tell(const QString &summary, const QString &body) {
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Velkora") << uint(0) << QStringLiteral("velkora") << summary << body << QStringList()
           << QVariantMap() << int(-1);
    // Not waited for: a desktop without a notification service answers with an error, which changes nothing.
    QDBusConnection::sessionBus().asyncCall(notify);
}
