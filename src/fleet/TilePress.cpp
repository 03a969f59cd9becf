#include "fleet/TilePress.h"

#include "fleet/ServiceListModel.h"
#include "store/InputRules.h"

TilePress TilePress::of(const ServiceListModel &model, const QString &serverIp, const QString &serviceName) {
    const std::optional<ServiceStatus> shown = model.service(serverIp, serviceName);
    if (!shown || model.isWorking(serverIp, serviceName))
        return {}; // the press lands while the tile works: nothing more is sent
    switch (shown->state) {
    case ServiceState::Active:
    case ServiceState::Changing:
        return {ServiceAction::Stop, {}};
    case ServiceState::Inactive:
    case ServiceState::Failed:
        return {ServiceAction::Start, {}};
    case ServiceState::NotFound:
        return {std::nullopt,
                tr("Service with name: %1 is not found in %2 control it first ").arg(serviceName, serverIp)};
    case ServiceState::SudoRefused:
        return {std::nullopt,
                tr("sudo on %1 did not run systemctl for %2: %3").arg(serverIp, serviceName, shown->detail)};
    case ServiceState::InvalidName:
        return {std::nullopt, tr("The service name \"%1\" is not sent to %2. %3")
                                  .arg(serviceName, serverIp, InputRules::serviceNameRule())};
    case ServiceState::Unknown:
        return {std::nullopt, tr("The state of %1 on %2 is unknown; refresh it first. The server said: %3")
                                  .arg(serviceName, serverIp, shown->detail)};
    case ServiceState::Offline:
        break; // nothing was read of an unreachable server: the tile takes no presses
    }
    return {};
}
