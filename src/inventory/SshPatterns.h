#pragma once

#include <QString>
#include <QStringList>

// The patterns of Host lines, matched as ssh matches them: "*" any run of characters, "?" any one,
// letter case significant, a pattern starting with "!" negated.
namespace SshPatterns {

bool matches(QStringView text, QStringView pattern);
// Whether a Host line with these patterns applies to the host: one pattern matches it and no negated
// one does.
bool hostLineApplies(QStringView host, const QStringList &patterns);
// A pattern that names one host: no wildcard, not negated. Only these become rows.
bool isConcreteName(QStringView pattern);

} // namespace SshPatterns
