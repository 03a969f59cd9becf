#pragma once

#include "remote/ListedUnits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a server has of services, timers and sockets, as systemctl lists them without sudo, and the union
// over several servers: per unit, which of them have it and how many of them run it.
namespace UnitCatalogue {

// The two lists a server is asked for: every loaded unit with its state, and every unit file, for the
// units that are installed but not loaded (never started, not wanted by anything).
QStringList loadedUnitsCommand();
QStringList unitFilesCommand();

// One line of `list-units --plain --no-legend` (read as the failed units' listing reads its lines), or
// why it is none: also a unit of another type than the list's. Every line of the list goes through here.
struct LineReading {
    std::optional<ListedUnit> unit;
    QString refusal;
};
LineReading readLoadedUnitLine(QByteArrayView line);

// The units listed from one server: each name with whether it runs (its active state is "active").
struct ServerUnits {
    // At most this many units a server: a longer list is cut, and said so.
    static constexpr qsizetype kMaxUnits = 20000;

    QHash<QString, bool> units;
    // Lines that named no unit of the list's types: how many, and the first one's reason.
    qsizetype refusedLines = 0;
    QString firstRefusal;
    bool cut = false;

    // What the operator is told about what was left out of this server's lists, or empty.
    QString notes() const;
};

// Both lists' output as the server printed them (standard error with them). A unit that is listed but
// "not-found" is one the server does not have; a template's unit file (foo@.service) names no unit that
// can be started as such, so it is left out, while its running instances (foo@1.service) are listed.
ServerUnits readServerUnits(QByteArrayView loadedUnits, QByteArrayView unitFiles);

// One unit of the union, with the servers that have it in the order they were added.
struct CataloguedUnit {
    QString name;
    QStringList servers;
    int running = 0;
};

// The union of the servers' units, counted.
class Union {
public:
    void add(const QString &server, const ServerUnits &units);
    // Every unit, by name.
    QList<CataloguedUnit> units() const;
    int serverCount() const { return m_servers; }

private:
    QHash<QString, CataloguedUnit> m_units;
    int m_servers = 0;
};

} // namespace UnitCatalogue
