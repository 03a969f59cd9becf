#include "fleet/BootDrift.h"

namespace BootDrifts {

BootDrift of(const ServiceStatus &service) {
    if (!service.bootState)
        return BootDrift::None;
    const BootStart start = BootStates::startOf(service.bootState->file);
    if (service.state == ServiceState::Active) {
        if (start == BootStart::DoesNotStart)
            return BootDrift::RunningButDisabled;
        if (start == BootStart::Masked)
            return BootDrift::RunningButMasked;
        return BootDrift::None;
    }
    const bool down = service.state == ServiceState::Inactive || service.state == ServiceState::Failed;
    return down && start == BootStart::Starts ? BootDrift::EnabledButDown : BootDrift::None;
}

} // namespace BootDrifts
