#pragma once

#include "store/ServiceState.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

// The last status read of a service, in full: what systemctl printed, journal lines included.
struct StatusReading {
    QString serverIp;
    int port = 0;
    QString serviceName;
    // systemctl's standard output and error in arrival order, with sudo's password prompts taken out.
    QString text;
    QDateTime readAt;
    ServiceState state = ServiceState::Unknown;
};

// What the survey and the single checks last read of each service, for the operator to read in full.
// Held in memory only and never stored: a unit's journal lines can hold anything it logs. The list that
// shows the services owns it; the remote operations record into it while it lives. Used on the
// user-interface thread only.
class StatusReadings : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusReadings)

public:
    using QObject::QObject;

    void record(StatusReading reading);
    // A server that could not be asked has nothing current to show.
    void forgetServer(const QString &serverIp);
    std::optional<StatusReading> find(const QString &serverIp, const QString &serviceName) const;

signals:
    void recorded(const QString &serverIp, const QString &serviceName);
    void serverForgotten(const QString &serverIp);

private:
    QHash<std::pair<QString, QString>, StatusReading> m_readings;
};
