#include "FuzzInput.h"
#include "remote/UnitCatalogue.h"
#include "store/InputRules.h"

// What a server may print for the unit chooser's two lists: the input up to its first NUL byte is
// `list-units`, the rest `list-unit-files`. Every unit kept is one that systemctl can be given by name,
// of the listed types and no template; no more are kept than the bound; every line is either a unit or
// refused with a reason; and the union counts each server at most once per unit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray said = FuzzInput::bytes(data, size);
    const qsizetype split = said.indexOf('\0');
    const QByteArrayView loaded = split < 0 ? QByteArrayView(said) : QByteArrayView(said).first(split);
    const QByteArrayView files = split < 0 ? QByteArrayView() : QByteArrayView(said).sliced(split + 1);
    const UnitCatalogue::ServerUnits read = UnitCatalogue::readServerUnits(loaded, files);
    if (read.units.size() > UnitCatalogue::ServerUnits::kMaxUnits)
        FuzzInput::broken("no more units are kept than the bound");
    if ((read.refusedLines > 0) == read.firstRefusal.isEmpty())
        FuzzInput::broken("refused lines come with the first one's reason");
    for (auto unit = read.units.cbegin(); unit != read.units.cend(); ++unit) {
        const QString &name = unit.key();
        if (!InputRules::isValidServiceName(name))
            FuzzInput::broken("every unit kept is a valid unit name");
        if (!name.endsWith(QLatin1String(".service")) && !name.endsWith(QLatin1String(".timer")) &&
            !name.endsWith(QLatin1String(".socket")))
            FuzzInput::broken("every unit kept is a service, timer or socket");
        // A template's name has nothing between its "@" and its type (foo@.service); "foo@.x.service" is an
        // instance.
        const qsizetype type = name.lastIndexOf(u'.');
        if (type > 0 && name.at(type - 1) == u'@')
            FuzzInput::broken("no template is kept");
    }
    for (const QByteArrayView line : QByteArrayView(loaded).toByteArray().split('\n')) {
        const UnitCatalogue::LineReading reading = UnitCatalogue::readLoadedUnitLine(line);
        if (reading.unit.has_value() == !reading.refusal.isEmpty())
            FuzzInput::broken("a line is either a unit or refused with a reason");
    }
    UnitCatalogue::Union catalogue;
    catalogue.add(QStringLiteral("127.0.0.2"), read);
    catalogue.add(QStringLiteral("127.0.0.3"), read);
    for (const UnitCatalogue::CataloguedUnit &unit : catalogue.units()) {
        if (unit.servers.size() != 2 || unit.running > 2 || unit.running % 2 != 0)
            FuzzInput::broken("the union counts each server once per unit");
    }
    return 0;
}
