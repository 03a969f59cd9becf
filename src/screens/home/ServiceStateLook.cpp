#include "screens/home/ServiceStateLook.h"

#include "ui/PayloadCollection.h"

#include <array>

namespace ServiceStateLook {

namespace {

struct Look {
    ServiceState state;
    QRgb button;
    QRgb icon;
};

using P = PayloadCollection;

// The button's colour tells the action (red stops, green starts) and the icon's colour the state, as for
// the first two states; a failed or changing unit gets a colour of its own for both, so that it stands out.
// Note the crossing of the first palette: services that were not found take the entry named for offline,
// and services of unreachable servers the entry named for not-found.
constexpr std::array kLooks{
    Look{ServiceState::Active, P::runningServiceStateColor, P::onlineServiceStateColor},
    Look{ServiceState::Inactive, P::onlineServiceStateColor, P::runningServiceStateColor},
    Look{ServiceState::Failed, P::failedServiceStateColor, P::failedServiceStateColor},
    Look{ServiceState::Changing, P::changingServiceStateColor, P::changingServiceStateColor},
    Look{ServiceState::NotFound, P::offlineServiceStateColor, P::offlineServiceStateColor},
    Look{ServiceState::SudoRefused, P::blockedServiceStateColor, P::blockedServiceStateColor},
    Look{ServiceState::InvalidName, P::blockedServiceStateColor, P::blockedServiceStateColor},
    Look{ServiceState::Unknown, P::blockedServiceStateColor, P::blockedServiceStateColor},
    Look{ServiceState::Offline, P::notFoundServiceStateColor, P::notFoundServiceStateColor},
};

const Look &lookOf(ServiceState state) {
    for (const Look &look : kLooks) {
        if (look.state == state)
            return look;
    }
    return kLooks.back(); // unreachable: every state has its row
}

} // namespace

QRgb buttonColor(ServiceState state) {
    return lookOf(state).button;
}

QRgb iconColor(ServiceState state) {
    return lookOf(state).icon;
}

QRgb serverColor(ServerState state) {
    return state == ServerState::Offline ? P::offlineServiceStateColor : P::onlineServiceStateColor;
}

} // namespace ServiceStateLook
