#include "screens/home/ServiceStateLook.h"

#include "ui/PayloadCollection.h"

#include <array>

namespace ServiceStateLook {

namespace {

struct Look {
    ServiceState state;
    ServiceButtonAction action;
    QRgb button;
    QRgb icon;
};

using P = PayloadCollection;

// The button's colour tells the action (red stops, green starts) and the icon's colour the state, as for
// the first two states; a failed or changing unit gets a colour of its own for both, so that it stands out.
// Note the crossing of the first palette: services that were not found take the entry named for offline,
// and services of unreachable servers the entry named for not-found.
constexpr std::array kLooks{
    Look{ServiceState::Active, ServiceButtonAction::Stop, P::runningServiceStateColor, P::onlineServiceStateColor},
    Look{ServiceState::Inactive, ServiceButtonAction::Start, P::onlineServiceStateColor, P::runningServiceStateColor},
    Look{ServiceState::Failed, ServiceButtonAction::Start, P::failedServiceStateColor, P::failedServiceStateColor},
    Look{ServiceState::Changing, ServiceButtonAction::Stop, P::changingServiceStateColor, P::changingServiceStateColor},
    Look{ServiceState::NotFound, ServiceButtonAction::WarnNotFound, P::offlineServiceStateColor,
         P::offlineServiceStateColor},
    Look{ServiceState::SudoRefused, ServiceButtonAction::Explain, P::blockedServiceStateColor,
         P::blockedServiceStateColor},
    Look{ServiceState::InvalidName, ServiceButtonAction::Explain, P::blockedServiceStateColor,
         P::blockedServiceStateColor},
    Look{ServiceState::Unknown, ServiceButtonAction::Explain, P::blockedServiceStateColor, P::blockedServiceStateColor},
    Look{ServiceState::Offline, ServiceButtonAction::Nothing, P::notFoundServiceStateColor,
         P::notFoundServiceStateColor},
};

const Look &lookOf(ServiceState state) {
    for (const Look &look : kLooks) {
        if (look.state == state)
            return look;
    }
    return kLooks.back(); // unreachable: every state has its row
}

} // namespace

ServiceButtonAction buttonAction(ServiceState state) {
    return lookOf(state).action;
}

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
