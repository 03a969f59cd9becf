#pragma once

#include "fleet/BootDrift.h"
#include "store/BootState.h"

#include <QString>

// How the list tells a service's boot state: the words of a tile's boot mark and of the details' line.
namespace BootStateLook {

// What the state means for the next boot, e.g. "Starts at boot", "Masked: cannot be started".
QString meaning(UnitFileState state);
// The sentence that says why a service's state and boot state disagree; empty for BootDrift::None.
QString driftText(BootDrift drift);
// The details' line in systemd's words: "Boot: enabled (preset: enabled)", "Boot: static".
QString line(const BootState &boot);

} // namespace BootStateLook
