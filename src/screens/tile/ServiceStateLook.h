#pragma once

#include "store/ServerStatus.h"
#include "store/VelkoraError.h"

#include <QRgb>
#include <QString>

// How the list shows a service in each state: the one place that maps a state to its colours (what its
// button does is the fleet's TilePress).
namespace ServiceStateLook {

QRgb buttonColor(ServiceState state);
QRgb iconColor(ServiceState state);
// The colour of a server's header.
QRgb serverColor(ServerState state);
// Why a server is offline, in a word or two for its header; its dialog and tooltip have the whole text.
QString failureWord(FailureKind kind);

} // namespace ServiceStateLook
