#pragma once

#include <QRgb>

// The state colours (ARGB, Material Design values). Which state takes which colour is the screens'
// table (ServiceStateLook.cpp). The first four keep the names of the first palette, which name them
// after a state but paint a button by what pressing it does: read each one's comment, not its name.
struct PayloadCollection {
    // Red: the button of a running unit (pressing it stops the unit), and the icon of a stopped one.
    static constexpr QRgb runningServiceStateColor = 0xFFF44336;
    // Green: the button of a stopped unit (pressing it starts the unit), the icon of a running one, and
    // the header of a server that answered.
    static constexpr QRgb onlineServiceStateColor = 0xFF4CAF50;
    // Grey: a unit systemd does not know, and the header of a server that could not be reached.
    static constexpr QRgb offlineServiceStateColor = 0xFF9E9E9E;
    // Transparent: the button and icon of a service of an unreachable server, under the grey layer.
    static constexpr QRgb notFoundServiceStateColor = 0x00000000;

    // The states systemd and sudo report beyond running and stopped: a unit that failed (a dark red, apart
    // from the red of a stop button), a unit on its way up or down, and a service nothing can be done
    // with from here (sudo refused, a name that is no unit name, an answer nobody understands).
    static constexpr QRgb failedServiceStateColor = 0xFFB71C1C;
    static constexpr QRgb changingServiceStateColor = 0xFFFF9800;
    static constexpr QRgb blockedServiceStateColor = 0xFF607D8B;
};
