#pragma once

#include "store/ServerStatus.h"

#include <QList>
#include <QString>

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
