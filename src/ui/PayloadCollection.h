#pragma once

#include <QRgb>

// The state colours (ARGB, Material Design values). Which state takes which colour is the screens'
// table (ServiceStateLook.cpp).
struct PayloadCollection {
    static constexpr QRgb runningServiceStateColor = 0xFFF44336;
    static constexpr QRgb onlineServiceStateColor = 0xFF4CAF50;
    static constexpr QRgb offlineServiceStateColor = 0xFF9E9E9E;
    static constexpr QRgb notFoundServiceStateColor = 0x00000000;

    // The states systemd and sudo report beyond running and stopped: a unit that failed (a dark red, apart
    // from the red of a stop button), a unit on its way up or down, and a service nothing can be done
    // with from here (sudo refused, a name that is no unit name, an answer nobody understands).
    static constexpr QRgb failedServiceStateColor = 0xFFB71C1C;
    static constexpr QRgb changingServiceStateColor = 0xFFFF9800;
    static constexpr QRgb blockedServiceStateColor = 0xFF607D8B;
};
