#pragma once

#include "store/ServerStatus.h"

#include <QList>
#include <array>

// The figures of the home screen's summary line, each of which also filters the list.
enum class FleetFigure {
    ServersOnline,
    ServersOffline,
    ServicesRunning,
    ServicesStopped,
    ServicesFailed,
    // Changing, not found, refused by sudo, an invalid name, an unknown answer, or on an unreachable server:
    // neither known to run nor known to be down.
    ServicesOther,
    // Failed units found on the servers that are not among their services; these count here alone.
    UnitsNotWatched,
    // Services running that the server does not start at boot; these count as running too.
    ServicesRunningDisabled,
};

// How many servers of a snapshot are online and offline, and how many of their services run, are
// stopped, failed or anything else, how many failed units they have that nobody watches, and how many
// services run that will not start again after a reboot.
class FleetCounts {
public:
    static constexpr std::array kFigures{FleetFigure::ServersOnline,   FleetFigure::ServersOffline,
                                         FleetFigure::ServicesRunning, FleetFigure::ServicesStopped,
                                         FleetFigure::ServicesFailed,  FleetFigure::ServicesOther,
                                         FleetFigure::UnitsNotWatched, FleetFigure::ServicesRunningDisabled};

    static FleetCounts of(const QList<ServerStatus> &servers);
    int value(FleetFigure figure) const { return m_values.at(size_t(figure)); }

    // Whether a service of `server` counts towards the figure: a server figure counts each service of the
    // servers it counts.
    static bool counts(FleetFigure figure, const ServerStatus &server, const ServiceStatus &service);

    bool operator==(const FleetCounts &other) const = default;

private:
    std::array<int, kFigures.size()> m_values{};
};
