#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

// One line of `systemctl list-units ... --plain --no-legend`: the unit's name as systemd spells it
// (escapes such as "\x2d" kept), its LOAD, ACTIVE and SUB words, and the description, which may hold spaces.
struct ListedUnit {
    QString name;
    QString load;
    QString active;
    QString sub;
    QString description;
    bool operator==(const ListedUnit &) const = default;
};

// What a listing said: the units of its good lines in their order, and why each other line was left
// out. The reasons are for the operator; the units are never trusted further than their names' rule.
struct UnitListing {
    QList<ListedUnit> units;
    // At most kMaxProblemsTold reasons, each naming its line; `badLines` counts them all.
    QStringList problems;
    qsizetype badLines = 0;
};

namespace ListedUnits {

// A listing longer than this many units is cut there, and says so: no server of ours has that many
// units loaded, and each one costs a row of the list.
constexpr qsizetype kMaxUnits = 20000;
// A line longer than this is not systemd's: names end at 255 characters, descriptions are short.
constexpr qsizetype kMaxLineBytes = 4096;
constexpr qsizetype kMaxProblemsTold = 5;

// Reads the raw bytes of `systemctl list-units --plain --no-legend` (also without --plain, where a
// mark "●" or "*" leads the units that are not well). Never throws: a line that is not valid UTF-8,
// not four words and a description, names no valid unit, or has a LOAD or ACTIVE word systemd does
// not print is a problem of its own; a last line without its line feed is a cut listing.
UnitListing parse(const QByteArray &raw);

// One line of such a listing, already decoded: its unit, or why the line is none.
std::variant<ListedUnit, QString> readLine(QStringView line);

// Whether a name is a unit name as systemd takes one: the name rule of the store (but for the root mount
// and slice, "-.mount" and "-.slice"), a dot and a known unit type, and at most one "@" (a template or an
// instance).
bool isUnitName(const QString &name);

} // namespace ListedUnits
