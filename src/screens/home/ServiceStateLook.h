#pragma once

#include "store/ServerStatus.h"

#include <QRgb>

// What pressing a service's button does.
enum class ServiceButtonAction {
    Start,
    Stop,
    WarnNotFound, // only a warning that the unit is missing
    Explain,      // nothing is sent; a warning says why
    Nothing,      // the tile takes no presses
};

// How the list shows a service in each state and what its button does: the one place that maps a
// state to its colours and action.
namespace ServiceStateLook {

ServiceButtonAction buttonAction(ServiceState state);
QRgb buttonColor(ServiceState state);
QRgb iconColor(ServiceState state);
// The colour of a server's header.
QRgb serverColor(ServerState state);

} // namespace ServiceStateLook
