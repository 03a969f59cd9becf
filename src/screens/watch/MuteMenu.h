#pragma once

#include "store/Mute.h"

class QMenu;
class QuietHours;
class QWidget;

// The entries a menu offers for a scope's mute: "Mute…" (which opens the choice of how long, or of a new
// end for a mute already set) and, where the scope is muted, "Unmute". Any menu of a server, a group or a
// service adds them through here: the server header's, a tile's.
namespace MuteMenu {

// `what`: how the dialog names the scope ("web (127.0.0.5)", "the group web", "nginx.service on web").
// `context`: the widget over whose screen the dialog opens. A group's entries name the group.
void addTo(QMenu *menu, QuietHours &quiet, const MuteScope &scope, const QString &what, QWidget *context);

} // namespace MuteMenu
