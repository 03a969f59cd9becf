#pragma once

#include "store/BootState.h"
#include "store/ServiceState.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// One service of a surveyed server: "serviceList" entries of the snapshot.
struct ServiceStatus {
    QString serviceName;
    ServiceState state = ServiceState::Unknown;
    // systemd's Active line, sudo's refusal or the rule a stored name breaks, for the states that carry
    // one (ServiceStates::carriesDetail); empty for the others.
    QString detail;
    // A failed unit the survey found on the server that is not among its services: shown as "not
    // watched", stored apart from the services ("failedUnits"), and never added to them unless asked.
    bool discovered = false;
    // Whether the server starts it at boot, as its last status read said; nothing when no read said it
    // (not found, refused, offline, a found failed unit, a snapshot of an older version).
    std::optional<BootState> bootState{};

    bool operator==(const ServiceStatus &) const = default;
};

enum class ServerState { Online, Offline };
Q_DECLARE_METATYPE(ServerState)

// One server of the last survey: an entry of "serversData".
struct ServerStatus {
    QString serverIp;
    ServerState state = ServerState::Online;
    // The stored services in their order, then the discovered ones.
    QList<ServiceStatus> services;
    // Why the server's failed units could not all be read (systemctl's listing was not what it prints, or
    // an older systemctl took other options); empty when they were.
    QString discoveryNote{};

    bool operator==(const ServerStatus &) const = default;
};
