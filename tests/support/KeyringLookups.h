#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QString>
#include <functional>

// The Secret Service searches (SearchItems calls on the session bus, as dbus-monitor sees them) that
// `operation` makes; -1 when the monitor could not watch them.
inline int keyringLookupsOf(const std::function<void()> &operation) {
    QProcess monitor;
    monitor.start(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"),
         QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Service',member='SearchItems'")});
    if (!monitor.waitForStarted(5000))
        return -1;
    // A search of its own, for an attribute no entry has, tells where the monitor stands: once it printed
    // one, it sees every call made after it.
    using Attributes = QMap<QString, QString>;
    qDBusRegisterMetaType<Attributes>();
    QByteArray seen;
    const auto marked = [&](const QByteArray &marker) {
        QElapsedTimer waited;
        waited.start();
        while (!waited.hasExpired(10000)) {
            QDBusMessage search = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
            search << QVariant::fromValue(
                Attributes{{QStringLiteral("velkora-lookup-marker"), QString::fromUtf8(marker)}});
            QDBusConnection::sessionBus().call(search, QDBus::Block, 5000);
            monitor.waitForReadyRead(100);
            seen += monitor.readAllStandardOutput();
            if (seen.contains(marker))
                return true;
        }
        return false;
    };
    const QByteArray before = "velkora-lookups-before";
    const QByteArray after = "velkora-lookups-after";
    if (!marked(before))
        return -1;
    operation();
    const bool ended = marked(after);
    monitor.terminate();
    monitor.waitForFinished(5000);
    if (!ended)
        return -1;
    // The calls between the last "before" marker and the first "after" one, whose own line (the monitor
    // prints each call's line before its attributes) is among them.
    const qsizetype from = seen.lastIndexOf(before);
    const QByteArray made = seen.mid(from, seen.indexOf(after, from) - from);
    return int(made.count("member=SearchItems")) - 1;
}
