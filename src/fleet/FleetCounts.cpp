#include "fleet/FleetCounts.h"

#include "fleet/BootDrift.h"

namespace {

FleetFigure serverFigure(ServerState state) {
    return state == ServerState::Offline ? FleetFigure::ServersOffline : FleetFigure::ServersOnline;
}

FleetFigure serviceFigure(const ServiceStatus &service) {
    if (service.discovered)
        return FleetFigure::UnitsNotWatched;
    switch (service.state) {
    case ServiceState::Active:
        return FleetFigure::ServicesRunning;
    case ServiceState::Inactive:
        return FleetFigure::ServicesStopped;
    case ServiceState::Failed:
        return FleetFigure::ServicesFailed;
    default:
        return FleetFigure::ServicesOther;
    }
}

} // namespace

FleetCounts FleetCounts::of(const QList<ServerStatus> &servers) {
    FleetCounts counts;
    for (const ServerStatus &server : servers) {
        ++counts.m_values.at(size_t(serverFigure(server.state)));
        for (const ServiceStatus &service : server.services) {
            ++counts.m_values.at(size_t(serviceFigure(service)));
            if (BootDrifts::of(service) == BootDrift::RunningButDisabled)
                ++counts.m_values.at(size_t(FleetFigure::ServicesRunningDisabled));
        }
    }
    return counts;
}

bool FleetCounts::counts(FleetFigure figure, const ServerStatus &server, const ServiceStatus &service) {
    if (figure == FleetFigure::ServersOnline || figure == FleetFigure::ServersOffline)
        return serverFigure(server.state) == figure;
    if (figure == FleetFigure::ServicesRunningDisabled)
        return BootDrifts::of(service) == BootDrift::RunningButDisabled;
    return serviceFigure(service) == figure;
}
