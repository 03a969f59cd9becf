#include "FuzzInput.h"
#include "remote/UnitWatcher.h"

// What a server's watcher may print on its kept connection between two looks: either no whole report,
// or a state for each watched unit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QStringList units{QStringLiteral("velk-ok.service"), QStringLiteral("velk-off.service"),
                                   QStringLiteral("velk-at@1.service")};
    const QHash<QString, QString> states = UnitWatcher::latestStates(FuzzInput::bytes(data, size), units);
    if (!states.isEmpty() && states.size() != units.size())
        FuzzInput::broken("a report gives a state for every watched unit");
    return 0;
}
