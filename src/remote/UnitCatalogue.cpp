#include "remote/UnitCatalogue.h"

#include "store/InputRules.h"
#include "store/VelkoraError.h"

#include <algorithm>

namespace UnitCatalogue {

namespace {

// How much of a refused line the operator is shown.
constexpr qsizetype kShownLineLength = 80;

QStringList listCommand(const char *verb, bool all) {
    QStringList words{QStringLiteral("systemctl"), QLatin1String(verb)};
    if (all)
        words << QStringLiteral("--all");
    return words << QStringLiteral("--type=service,timer,socket") << QStringLiteral("--plain")
                 << QStringLiteral("--no-legend") << QStringLiteral("--no-pager");
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// The line's columns, split at runs of blanks; the last one takes the rest of the line, blanks and all.
QList<QByteArrayView> columns(QByteArrayView line, qsizetype count) {
    QList<QByteArrayView> found;
    qsizetype at = 0;
    while (found.size() < count) {
        while (at < line.size() && isSpace(line.at(at)))
            ++at;
        if (at == line.size())
            break;
        qsizetype end = at;
        if (found.size() + 1 == count)
            end = line.size();
        else
            while (end < line.size() && !isSpace(line.at(end)))
                ++end;
        found.append(line.sliced(at, end - at));
        at = end;
    }
    return found;
}

// A state as systemd names it: lower-case letters and "-".
bool isStateWord(QByteArrayView word) {
    return !word.isEmpty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

QString shown(QByteArrayView text) {
    QString decoded = QString::fromUtf8(text.first(std::min(text.size(), kShownLineLength)));
    if (text.size() > kShownLineLength)
        decoded += u'\u2026';
    return decoded;
}

// Why this is no name of a listed unit, or empty.
QString nameRefusal(const QString &text) {
    // A unit's name ends in its type.
    if (!InputRules::isValidServiceName(text) || !text.contains(u'.'))
        return Texts::tr("\u201c%1\u201d is not a unit name").arg(shown(text.toUtf8()));
    if (!text.endsWith(QLatin1String(".service")) && !text.endsWith(QLatin1String(".timer")) &&
        !text.endsWith(QLatin1String(".socket")))
        return Texts::tr("\u201c%1\u201d is not a service, timer or socket").arg(shown(text.toUtf8()));
    return {};
}

bool isTemplate(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && name.at(dot - 1) == u'@';
}

QString columnsRefusal(QByteArrayView line) {
    return Texts::tr("\u201c%1\u201d has not the columns of a unit").arg(shown(line));
}

// One line of `list-unit-files --plain --no-legend`: the unit file, its state and (systemd 245 and later)
// its vendor preset.
struct UnitFileLine {
    QString name;
    QString refusal;
};
UnitFileLine readUnitFileLine(QByteArrayView line) {
    const QList<QByteArrayView> found = columns(line, 3);
    if (found.size() < 2 || !isStateWord(found.at(1)))
        return {{}, columnsRefusal(line)};
    if (QString refusal = nameRefusal(QString::fromUtf8(found.at(0))); !refusal.isEmpty())
        return {{}, refusal};
    return {QString::fromLatin1(found.at(0)), {}};
}

// Calls `take` with each line of the output that holds more than blanks.
template <typename Take> void eachLine(QByteArrayView output, Take take) {
    qsizetype at = 0;
    while (at < output.size()) {
        qsizetype end = output.indexOf('\n', at);
        if (end < 0)
            end = output.size();
        const QByteArrayView line = output.sliced(at, end - at);
        if (!std::all_of(line.begin(), line.end(), isSpace))
            take(line);
        at = end + 1;
    }
}

} // namespace

QStringList loadedUnitsCommand() {
    return listCommand("list-units", true);
}

QStringList unitFilesCommand() {
    return listCommand("list-unit-files", false);
}

LineReading readLoadedUnitLine(QByteArrayView line) {
    auto read = ListedUnits::readLine(QString::fromUtf8(line));
    if (auto *reason = std::get_if<QString>(&read))
        return {std::nullopt, *reason};
    ListedUnit &unit = std::get<ListedUnit>(read);
    // The listing's reader takes any name systemd could print; the chooser keeps only those it can send.
    if (QString refusal = nameRefusal(unit.name); !refusal.isEmpty())
        return {std::nullopt, refusal};
    return {std::move(unit), {}};
}

QString ServerUnits::notes() const {
    QStringList said;
    if (refusedLines > 0)
        said << (refusedLines == 1
                     ? Texts::tr("A line of its lists named no unit and was left out: %1.").arg(firstRefusal)
                     : Texts::tr("%1 lines of its lists named no unit and were left out (the first: %2).")
                           .arg(refusedLines)
                           .arg(firstRefusal));
    if (cut)
        said << Texts::tr("It lists more than %1 units; the rest were left out.").arg(kMaxUnits);
    return said.join(u' ');
}

ServerUnits readServerUnits(QByteArrayView loadedUnits, QByteArrayView unitFiles) {
    ServerUnits read;
    const auto refuse = [&read](const QString &reason) {
        if (read.refusedLines++ == 0)
            read.firstRefusal = reason;
    };
    // A unit not yet listed is taken only while there is room.
    const auto take = [&read](const QString &name, bool running) {
        if (isTemplate(name))
            return;
        const auto found = read.units.find(name);
        if (found != read.units.end()) {
            *found = *found || running;
            return;
        }
        if (read.units.size() >= ServerUnits::kMaxUnits) {
            read.cut = true;
            return;
        }
        read.units.insert(name, running);
    };
    // Once cut, the rest of the lines are not read: they could add no unit.
    eachLine(loadedUnits, [&](QByteArrayView line) {
        if (read.cut)
            return;
        const LineReading reading = readLoadedUnitLine(line);
        if (!reading.unit)
            refuse(reading.refusal);
        else if (reading.unit->load != QLatin1String("not-found")) // named by another unit, but absent here
            take(reading.unit->name, reading.unit->active == QLatin1String("active"));
    });
    eachLine(unitFiles, [&](QByteArrayView line) {
        if (read.cut)
            return;
        const UnitFileLine reading = readUnitFileLine(line);
        if (!reading.refusal.isEmpty())
            refuse(reading.refusal);
        else
            take(reading.name, false);
    });
    return read;
}

void Union::add(const QString &server, const ServerUnits &units) {
    ++m_servers;
    for (auto unit = units.units.cbegin(); unit != units.units.cend(); ++unit) {
        CataloguedUnit &entry = m_units[unit.key()];
        if (entry.name.isEmpty())
            entry.name = unit.key();
        entry.servers.append(server);
        entry.running += unit.value() ? 1 : 0;
    }
}

QList<CataloguedUnit> Union::units() const {
    QList<CataloguedUnit> all = m_units.values();
    std::sort(all.begin(), all.end(),
              [](const CataloguedUnit &one, const CataloguedUnit &other) { return one.name < other.name; });
    return all;
}

} // namespace UnitCatalogue
