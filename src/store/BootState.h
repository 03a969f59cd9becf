#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>
#include <optional>

// The state of a unit's file, as systemd names it on the status's Loaded line: whether and how the unit
// is installed to start when the server boots.
enum class UnitFileState {
    Enabled,
    EnabledRuntime,
    Linked,
    LinkedRuntime,
    Alias,
    Masked,
    MaskedRuntime,
    Static,
    Indirect,
    Generated,
    Transient,
    Disabled,
    Bad,
};

// The vendor preset: whether the distribution meant the unit to be enabled.
enum class UnitPreset { Enabled, Disabled, Ignored };

// What a unit does when the server boots, in the few cases the operator tells apart.
enum class BootStart {
    Starts,       // enabled: the server starts it
    DoesNotStart, // disabled, only linked, or enabled until the next boot alone: nothing starts it then
    Masked,       // nothing can start it, not even a start by hand
    Otherwise,    // static, indirect, generated, transient or an alias: another unit or tool starts it
    Broken,       // systemd cannot read its install section
};

// A unit's boot state, as its last status read said.
struct BootState {
    UnitFileState file = UnitFileState::Disabled;
    // Systemd prints none for the states that are not installed by the operator (static, masked...).
    std::optional<UnitPreset> preset;

    bool operator==(const BootState &other) const = default;
};
Q_DECLARE_METATYPE(BootState)

namespace BootStates {

// systemd's own word ("enabled-runtime"), which the snapshot stores too.
QString word(UnitFileState state);
std::optional<UnitFileState> fromWord(QStringView word);
QString presetWord(UnitPreset preset);
std::optional<UnitPreset> presetFromWord(QStringView word);

BootStart startOf(UnitFileState state);

} // namespace BootStates
