#pragma once

#include <QString>
#include <optional>

// What a service is, as the survey stores it and the list shows it. Every fact about a state (its
// stored word, its button's text, what the button does, its colours) lives in the one table of
// ServiceState.cpp.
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

// What pressing a service's button does.
enum class ServiceButtonAction {
    Start,
    Stop,
    WarnNotFound, // only a warning that the unit is missing
    Explain,      // nothing is sent; a warning says why
    Nothing,      // the tile takes no presses
};

// The palette entry a state is painted with; the colour values are the user interface's.
enum class ServiceColor { Running, Online, Offline, NotFound, Failed, Changing, Blocked };

namespace ServiceStates {

// The word stored in a service status entry's "serviceState".
QString word(ServiceState state);
// The state for a stored word; nothing for a word no version of Velkora wrote.
std::optional<ServiceState> fromWord(const QString &word);
// The stored "serviceButtonText".
QString buttonText(ServiceState state);
ServiceButtonAction buttonAction(ServiceState state);
ServiceColor buttonColor(ServiceState state);
ServiceColor iconColor(ServiceState state);
// Whether an entry of this state carries "serviceDetail". The four states of the first stored format
// keep that format byte for byte and carry none.
bool carriesDetail(ServiceState state);

} // namespace ServiceStates
