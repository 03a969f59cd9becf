#pragma once

#include <QString>
#include <QStringList>

// Which units found on a server (its failed units) the list leaves out: those a glob pattern matches
// ("*" any text, "?" one character, "[...]" one of a set, as a shell matches), and unless turned off the
// transient units systemd makes on its own (scopes, and what systemd-run starts). Never applied to a unit
// the operator named.
struct IgnoreRules {
    QStringList patterns;
    bool skipTransient = true;

    // What a store without rules of the operator's uses.
    static IgnoreRules defaults();
    bool ignores(const QString &unitName) const;
    // Whether a pattern can be kept: not empty, no spaces or control characters, at most 255 characters.
    static bool isValidPattern(const QString &pattern);
    bool operator==(const IgnoreRules &) const = default;
};
