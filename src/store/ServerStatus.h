#pragma once

#include "store/ServiceState.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One service of a surveyed server: "serviceList" entries of the snapshot.
struct ServiceStatus {
    QString serviceName;
    ServiceState state = ServiceState::Unknown;
    // systemd's Active line, sudo's refusal or the rule a stored name breaks, for the states that carry
    // one (ServiceStates::carriesDetail); empty for the others.
    QString detail;
};

enum class ServerState { Online, Offline };
Q_DECLARE_METATYPE(ServerState)

// One server of the last survey: an entry of "serversData".
struct ServerStatus {
    QString serverIp;
    ServerState state = ServerState::Online;
    QList<ServiceStatus> services;
};
