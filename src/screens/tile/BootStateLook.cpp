#include "screens/tile/BootStateLook.h"

#include <QCoreApplication>

namespace BootStateLook {

QString meaning(UnitFileState state) {
    const auto tr = [](const char *text) { return QCoreApplication::translate("BootStateLook", text); };
    switch (state) {
    case UnitFileState::Enabled:
        return tr("Starts at boot");
    case UnitFileState::EnabledRuntime:
        return tr("Enabled until the next reboot: does not start at boot");
    case UnitFileState::Linked:
    case UnitFileState::LinkedRuntime:
        return tr("Linked, not enabled: does not start at boot");
    case UnitFileState::Disabled:
        return tr("Does not start at boot");
    case UnitFileState::Alias:
        return tr("Alias: boots as the unit it names");
    case UnitFileState::Masked:
        return tr("Masked: cannot be started");
    case UnitFileState::MaskedRuntime:
        return tr("Masked until the next reboot: cannot be started");
    case UnitFileState::Static:
        return tr("Static: started by another unit");
    case UnitFileState::Indirect:
        return tr("Indirect: started through another unit");
    case UnitFileState::Generated:
        return tr("Generated: made by a generator at each boot");
    case UnitFileState::Transient:
        return tr("Transient: made at run time, gone after a reboot");
    case UnitFileState::Bad:
        return tr("Bad unit file: systemd cannot tell how it boots");
    }
    return {}; // unreachable: every state has its words
}

QString driftText(BootDrift drift) {
    const auto tr = [](const char *text) { return QCoreApplication::translate("BootStateLook", text); };
    switch (drift) {
    case BootDrift::None:
        return {};
    case BootDrift::RunningButDisabled:
        return tr("Running now, but it will not start after a reboot.");
    case BootDrift::RunningButMasked:
        return tr("Running now, but it will not start again once stopped.");
    case BootDrift::EnabledButDown:
        return tr("Started at boot, but not running now.");
    }
    return {}; // unreachable: every drift has its words
}

QString line(const BootState &boot) {
    const auto tr = [](const char *text) { return QCoreApplication::translate("BootStateLook", text); };
    const QString state = BootStates::word(boot.file);
    if (!boot.preset)
        return tr("Boot: %1").arg(state);
    return tr("Boot: %1 (preset: %2)").arg(state, BootStates::presetWord(*boot.preset));
}

} // namespace BootStateLook
