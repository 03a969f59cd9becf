#include "store/ServiceState.h"

#include <array>

namespace ServiceStates {

namespace {

struct Facts {
    ServiceState state;
    const char16_t *word;
    // Thirteen characters in the style of the first two: the action in underscores, the mark of
    // systemd's own glyph where a state has one (× failed) or a sign that the unit is on its way (…).
    const char16_t *buttonText;
    bool carriesDetail;
};

constexpr std::array kFacts{
    Facts{ServiceState::Active, u"active", u"   _Stop_    ", false},
    Facts{ServiceState::Inactive, u"inactive", u"   _Start_   ", false},
    Facts{ServiceState::Failed, u"failed", u" \u00d7 _Start_   ", true},
    Facts{ServiceState::Changing, u"changing", u" \u2026 _Stop_    ", true},
    Facts{ServiceState::NotFound, u"notFound", u"NotFound", false},
    Facts{ServiceState::SudoRefused, u"sudoRefused", u"  _Refused_  ", true},
    Facts{ServiceState::InvalidName, u"invalidName", u"  _Invalid_  ", true},
    Facts{ServiceState::Unknown, u"unknown", u"  _Unknown_  ", true},
    Facts{ServiceState::Offline, u"offline", u"offline", false},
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

bool carriesDetail(ServiceState state) {
    return factsOf(state).carriesDetail;
}

} // namespace ServiceStates
