#include "store/IgnoreRules.h"

#include <algorithm>
#include <fnmatch.h>

namespace {

constexpr qsizetype kMaxPatternLength = 255;

// Names systemd gives the units it makes for a while: every scope (a session's, a container's), and
// systemd-run's "run-u7.service", "run-r0123….service", "run-p42-i43.service" and their timers.
const QStringList &transientPatterns() {
    static const QStringList patterns{QStringLiteral("*.scope"), QStringLiteral("run-[urp][0-9a-f]*.*")};
    return patterns;
}

bool matchesAny(const QStringList &patterns, const QByteArray &name) {
    for (const QString &pattern : patterns) {
        if (fnmatch(pattern.toUtf8().constData(), name.constData(), 0) == 0)
            return true;
    }
    return false;
}

} // namespace

IgnoreRules IgnoreRules::defaults() {
    // Units that fail by the dozen on desktops and container hosts and that the operator of the server
    // rarely looks after: a user's own manager, its runtime folder, podman's health checks.
    return {{QStringLiteral("user@*.service"), QStringLiteral("user-runtime-dir@*.service"),
             QStringLiteral("podman-*.timer"), QStringLiteral("podman-*.service")},
            true};
}

bool IgnoreRules::ignores(const QString &unitName) const {
    const QByteArray name = unitName.toUtf8();
    return matchesAny(patterns, name) || (skipTransient && matchesAny(transientPatterns(), name));
}

bool IgnoreRules::isValidPattern(const QString &pattern) {
    if (pattern.isEmpty() || pattern.size() > kMaxPatternLength)
        return false;
    return std::none_of(pattern.begin(), pattern.end(), [](QChar c) { return c.isSpace() || c.unicode() < 0x20; });
}
