#pragma once

#include <QRgb>
#include <QString>

// The state colours (ARGB, Material Design values). Note the crossing: services that were not found
// take the entry named for offline, and services of unreachable servers the entry named for not-found.
struct PayloadCollection {
    static constexpr QRgb runningServiceStateColor = 0xFFF44336;
    static constexpr QRgb onlineServiceStateColor = 0xFF4CAF50;
    static constexpr QRgb offlineServiceStateColor = 0xFF9E9E9E;
    static constexpr QRgb notFoundServiceStateColor = 0x00000000;

    struct ServiceColors {
        QRgb button;
        QRgb icon;
    };
    // The colours of a service in `serviceState` ("active", "inactive", "notFound", "offline").
    static ServiceColors serviceColors(const QString &serviceState) {
        if (serviceState == QLatin1String("active"))
            return {runningServiceStateColor, onlineServiceStateColor};
        if (serviceState == QLatin1String("inactive"))
            return {onlineServiceStateColor, runningServiceStateColor};
        if (serviceState == QLatin1String("notFound"))
            return {offlineServiceStateColor, offlineServiceStateColor};
        return {notFoundServiceStateColor, notFoundServiceStateColor};
    }
    // The colour of a server's title button.
    static QRgb serverColor(const QString &serverState) {
        return serverState == QLatin1String("offline") ? offlineServiceStateColor : onlineServiceStateColor;
    }
};
