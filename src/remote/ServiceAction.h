#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the operator asks systemd to do with a service: a closed set, each sent as systemctl's own words,
// never as text from elsewhere.
enum class ServiceAction {
    Start,
    Stop,
    Restart,
    Enable,
    // Enables and starts at once ("enable --now").
    EnableNow,
    Disable,
    // Disables and stops at once ("disable --now").
    DisableNow,
    Mask,
    Unmask,
    Reload,
    ResetFailed,
};

namespace ServiceActions {

// systemctl's words for it, as they are sent before "--" and the unit's name: the verb, then its options.
QStringList words(ServiceAction action);
// The action whose words are just this verb ("start", "reset-failed"), or nothing for any other text.
std::optional<ServiceAction> fromVerb(QStringView verb);

} // namespace ServiceActions
