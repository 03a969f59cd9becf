#include "FuzzInput.h"
#include "remote/FailedUnits.h"
#include "remote/ListedUnits.h"

// What a server may print for `systemctl list-units --plain --no-legend`: each line is a unit or a told
// problem, never both, and the units found are what the parser read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray raw = FuzzInput::bytes(data, size);
    const UnitListing listing = ListedUnits::parse(raw);
    if (listing.units.size() + listing.badLines > raw.count('\n') + 1)
        FuzzInput::broken("a line gives at most one unit or one problem");
    if (listing.problems.size() > ListedUnits::kMaxProblemsTold || listing.problems.size() > listing.badLines)
        FuzzInput::broken("problems are told up to their bound");
    for (const ListedUnit &unit : listing.units) {
        if (!ListedUnits::isUnitName(unit.name) || unit.load.isEmpty() || unit.active.isEmpty() || unit.sub.isEmpty())
            FuzzInput::broken("a unit read has a valid name and its three states");
    }
    const FailedUnits::Found found = FailedUnits::discover(raw, {QStringLiteral("velk-ok")}, IgnoreRules::defaults());
    if (found.units.size() > listing.units.size())
        FuzzInput::broken("the units shown are among those read");
    for (const ServiceStatus &unit : found.units) {
        if (!unit.discovered || unit.state != ServiceState::Failed ||
            unit.serviceName == QLatin1String("velk-ok.service"))
            FuzzInput::broken("what is shown is a failed unit that is not watched");
    }
    return 0;
}
