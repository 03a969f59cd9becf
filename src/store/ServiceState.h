#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

// What a service is, as the survey stores it and the list shows it. Its stored word and button text
// live in the one table of ServiceState.cpp; what the screens make of a state, in ServiceStateLook.
enum class ServiceState {
    Active,      // systemd says active or reloading
    Inactive,    // systemd says inactive (dead)
    Failed,      // systemd says failed
    Changing,    // systemd says activating, deactivating or maintenance
    NotFound,    // systemd does not know the unit
    SudoRefused, // sudo did not run systemctl
    InvalidName, // the stored name is not a unit name and was never sent
    Unknown,     // an answer that says none of the above
    Offline,     // the server could not be asked
};
Q_DECLARE_METATYPE(ServiceState)

namespace ServiceStates {

// The word stored in a service status entry's "serviceState".
QString word(ServiceState state);
// The state for a stored word; nothing for a word no version of Velkora wrote.
std::optional<ServiceState> fromWord(const QString &word);
// The stored "serviceButtonText", which the list shows on the service's button.
QString buttonText(ServiceState state);
// Whether an entry of this state carries "serviceDetail". The four states of the first stored format
// keep that format byte for byte and carry none.
bool carriesDetail(ServiceState state);

} // namespace ServiceStates
