#include "screens/tile/ServiceStateLook.h"

#include "ui/PayloadCollection.h"

#include <QCoreApplication>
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

QString failureWord(FailureKind kind) {
    const auto tr = [](const char *word) { return QCoreApplication::translate("ServiceStateLook", word); };
    switch (kind) {
    case FailureKind::Refused:
        return tr("refused");
    case FailureKind::TimedOut:
        return tr("timed out");
    case FailureKind::LoginRefused:
        return tr("login refused");
    case FailureKind::HostKeyChanged:
        return tr("host key changed");
    case FailureKind::Keyring:
        return tr("keyring");
    case FailureKind::BadPort:
        return tr("bad port");
    case FailureKind::LostConnection:
        return tr("lost connection");
    case FailureKind::AgentUnavailable:
        return tr("no SSH agent");
    case FailureKind::AgentKeysRefused:
        return tr("agent keys refused");
    case FailureKind::KeyFileUnreadable:
        return tr("key file unreadable");
    case FailureKind::NotAPrivateKey:
        return tr("not a private key");
    case FailureKind::PassphraseWrong:
        return tr("wrong passphrase");
    case FailureKind::PassphraseNeeded:
        return tr("passphrase needed");
    case FailureKind::KeyRefused:
        return tr("key refused");
    case FailureKind::LoginPrompt:
        return tr("login question");
    case FailureKind::Other:
        break;
    }
    return tr("failed");
}

} // namespace ServiceStateLook
