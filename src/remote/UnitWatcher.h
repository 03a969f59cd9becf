#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// The watcher a watched server runs on its kept connection: a shell loop, as the login user (no sudo), that
// looks once a second whether systemd has done anything, and if so asks it for the units' states
// (`systemctl is-active`), printing them only when they changed, each report ended by a line "."; a lone
// "." now and then says that it still lives. Nothing is installed on the server; an idle systemd costs it
// one short process a second, and a change one `systemctl is-active`, not a login.
namespace UnitWatcher {

// The command for these unit names (valid unit names only: they reach systemctl as arguments after "--"),
// which says that it lives at least three times within `silence`. It runs script() given on its standard
// input, under a POSIX login shell and under csh or tcsh alike.
QStringList command(const QStringList &units, std::chrono::milliseconds silence);
QByteArray script();

// The units' states in the newest report of `said` (what the watcher printed), by unit name; empty when
// `said` holds no whole report. A report that is not one line per unit (systemctl failed) gives every
// unit that report's whole text, so that any change of it counts as a change of each.
QHash<QString, QString> latestStates(const QByteArray &said, const QStringList &units);
// The listing of failed units in the newest report of `said`, as systemctl printed it; nothing when `said`
// holds no whole report or its report has none.
std::optional<QByteArray> latestFailedListing(const QByteArray &said);

} // namespace UnitWatcher
