#pragma once

#include "store/ServerStatus.h"

// How a service's state differs from what its boot state says it should be: a unit that runs now but
// will not come back after a reboot, or one the server starts at boot that is down now. Units that
// another unit or tool starts (static, indirect, generated, transient) never drift, and neither does a
// service whose boot state is unknown.
enum class BootDrift {
    None,
    RunningButDisabled, // running, though nothing starts it at boot
    RunningButMasked,   // running, though it cannot be started again
    EnabledButDown,     // started at boot, but stopped or failed now
};

namespace BootDrifts {

BootDrift of(const ServiceStatus &service);

} // namespace BootDrifts
