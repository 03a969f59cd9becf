#include "remote/ServiceState.h"

#include <array>

namespace ServiceStates {

namespace {

struct Facts {
    ServiceState state;
    const char16_t *word;
    // Thirteen characters in the style of the first two: the action in underscores, the mark of
    // systemd's own glyph where a state has one (× failed) or a sign that the unit is on its way (…).
    const char16_t *buttonText;
    ServiceButtonAction action;
    ServiceColor button;
    ServiceColor icon;
    bool carriesDetail;
};

// The button's colour tells the action (red stops, green starts) and the icon's colour the state, as for
// the first two states; a failed or changing unit gets a colour of its own for both, so that it stands out.
constexpr std::array kFacts{
    Facts{ServiceState::Active, u"active", u"   _Stop_    ", ServiceButtonAction::Stop, ServiceColor::Running,
          ServiceColor::Online, false},
    Facts{ServiceState::Inactive, u"inactive", u"   _Start_   ", ServiceButtonAction::Start, ServiceColor::Online,
          ServiceColor::Running, false},
    Facts{ServiceState::Failed, u"failed", u" \u00d7 _Start_   ", ServiceButtonAction::Start, ServiceColor::Failed,
          ServiceColor::Failed, true},
    Facts{ServiceState::Changing, u"changing", u" \u2026 _Stop_    ", ServiceButtonAction::Stop, ServiceColor::Changing,
          ServiceColor::Changing, true},
    Facts{ServiceState::NotFound, u"notFound", u"NotFound", ServiceButtonAction::WarnNotFound, ServiceColor::Offline,
          ServiceColor::Offline, false},
    Facts{ServiceState::SudoRefused, u"sudoRefused", u"  _Refused_  ", ServiceButtonAction::Explain,
          ServiceColor::Blocked, ServiceColor::Blocked, true},
    Facts{ServiceState::InvalidName, u"invalidName", u"  _Invalid_  ", ServiceButtonAction::Explain,
          ServiceColor::Blocked, ServiceColor::Blocked, true},
    Facts{ServiceState::Unknown, u"unknown", u"  _Unknown_  ", ServiceButtonAction::Explain, ServiceColor::Blocked,
          ServiceColor::Blocked, true},
    // The crossing of the first palette: unreachable servers' services take the entry named for not-found.
    Facts{ServiceState::Offline, u"offline", u"offline", ServiceButtonAction::Nothing, ServiceColor::NotFound,
          ServiceColor::NotFound, false},
};

const Facts &factsOf(ServiceState state) {
    for (const Facts &facts : kFacts) {
        if (facts.state == state)
            return facts;
    }
    return kFacts.back(); // unreachable: every state has its row
}

} // namespace

QString word(ServiceState state) {
    return QString::fromUtf16(factsOf(state).word);
}

std::optional<ServiceState> fromWord(const QString &word) {
    for (const Facts &facts : kFacts) {
        if (word == QStringView(facts.word))
            return facts.state;
    }
    return std::nullopt;
}

QString buttonText(ServiceState state) {
    return QString::fromUtf16(factsOf(state).buttonText);
}

ServiceButtonAction buttonAction(ServiceState state) {
    return factsOf(state).action;
}

ServiceColor buttonColor(ServiceState state) {
    return factsOf(state).button;
}

ServiceColor iconColor(ServiceState state) {
    return factsOf(state).icon;
}

bool carriesDetail(ServiceState state) {
    return factsOf(state).carriesDetail;
}

} // namespace ServiceStates
