#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Ansible's host ranges: "web[01:20]" (numbers, zero-padded as the first one is written),
// "db-[a:f]" (letters), "[1:9:2]" (a step), several in one name.
namespace HostRange {

// The names the pattern stands for (the pattern itself when it has no range), or nothing with the
// reason in `failure`. More than InventoryLimits::kMaxRangeHosts is refused: no fleet is that large, a
// typo can be.
std::optional<QStringList> expand(const QString &pattern, QString &failure);

} // namespace HostRange
