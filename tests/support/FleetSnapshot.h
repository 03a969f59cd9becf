#pragma once

#include "store/ServerStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

// N servers of M services, every fourth one offline, the others' services in every state by turns: a big
// list fed straight to a list model.
inline QList<ServerStatus> fleetSnapshot(int servers, int services) {
    const QList<ServiceState> states{ServiceState::Active,      ServiceState::Inactive, ServiceState::Failed,
                                     ServiceState::Changing,    ServiceState::NotFound, ServiceState::SudoRefused,
                                     ServiceState::InvalidName, ServiceState::Unknown};
    QList<ServerStatus> snapshot;
    for (int i = 0; i < servers; ++i) {
        const bool offline = i % 4 == 3;
        ServerStatus server{QStringLiteral("127.0.%1.%2").arg(i / 200).arg(i % 200 + 1),
                            offline ? ServerState::Offline : ServerState::Online,
                            {}};
        for (int s = 0; s < services; ++s)
            server.services.append({QStringLiteral("unit%1-%2").arg(i).arg(s),
                                    offline ? ServiceState::Offline : states.at((i + s) % states.size()),
                                    {}});
        snapshot.append(std::move(server));
    }
    return snapshot;
}

// Four servers and every kind of state the filters and the selection tell apart.
inline QList<ServerStatus> mixedFleet() {
    const auto server = [](const char *address, ServerState state, QList<ServiceStatus> services) {
        return ServerStatus{QLatin1String(address), state, std::move(services)};
    };
    return {
        server("127.0.0.1", ServerState::Online,
               {{"web", ServiceState::Active, {}},
                {"db", ServiceState::Inactive, {}},
                {"cache", ServiceState::Failed, {}}}),
        server("127.0.0.2", ServerState::Offline,
               {{"web", ServiceState::Offline, {}}, {"mail", ServiceState::Offline, {}}}),
        server("127.0.0.3", ServerState::Online,
               {{"web", ServiceState::Active, {}}, {"api", ServiceState::Active, {}}}),
        server("127.0.0.13", ServerState::Online,
               {{"Web-Admin", ServiceState::NotFound, {}}, {"db", ServiceState::Changing, {}}}),
    };
}

// mixedFleet() as one line per service.
inline const QStringList kWholeFleet{"127.0.0.1 web", "127.0.0.1 db",         "127.0.0.1 cache",
                                     "127.0.0.2 web", "127.0.0.2 mail",       "127.0.0.3 web",
                                     "127.0.0.3 api", "127.0.0.13 Web-Admin", "127.0.0.13 db"};
