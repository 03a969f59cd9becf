#pragma once

#include <QString>

// What the operator asks systemd to do with a service.
enum class ServiceAction { Start, Stop, Restart };

namespace ServiceActions {

// The systemctl command that does it, as it is sent.
inline QString verb(ServiceAction action) {
    switch (action) {
    case ServiceAction::Start:
        return QStringLiteral("start");
    case ServiceAction::Stop:
        return QStringLiteral("stop");
    case ServiceAction::Restart:
        break;
    }
    return QStringLiteral("restart");
}

} // namespace ServiceActions
