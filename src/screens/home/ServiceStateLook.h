#pragma once

#include "store/ServerStatus.h"

#include <QRgb>

// How the list shows a service in each state: the one place that maps a state to its colours (what its
// button does is the fleet's TilePress).
namespace ServiceStateLook {

QRgb buttonColor(ServiceState state);
QRgb iconColor(ServiceState state);
// The colour of a server's header.
QRgb serverColor(ServerState state);

} // namespace ServiceStateLook
