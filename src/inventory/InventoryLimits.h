#pragma once

#include <QtGlobal>

// How much one import reads at most. Each bound lies far beyond any real fleet and close enough that
// a wrong or hostile file costs a message, not minutes or the memory: every reader stops where a bound
// is reached, says so, and keeps what it read up to there.
namespace InventoryLimits {

// One file: more than any list of servers holds.
constexpr qint64 kMaxFileBytes = qint64(10) * 1024 * 1024;

// The hosts one import lists, from an inventory or from ~/.ssh/config with its Includes; the first
// ones are kept.
constexpr qsizetype kMaxHosts = 20000;
// Hosts named in all, a host counted once for every line or YAML block that names it (a YAML alias
// names its block's hosts again each time it repeats it).
constexpr qsizetype kMaxHostEntries = 200000;
// The hosts of one range pattern ("web[1:10000]").
constexpr qsizetype kMaxRangeHosts = 10000;

// Groups below "all", counted along the longest chain of children.
constexpr int kMaxGroupDepth = 100;
// The groups of one host, its own with every group above them.
constexpr qsizetype kMaxGroupsPerHost = 1000;
// Groups written inside groups in a YAML inventory.
constexpr int kMaxYamlNesting = 64;
// Entries (groups, hosts, variables, children) of a YAML inventory, each counted every time an alias
// repeats it.
constexpr qsizetype kMaxYamlEntries = 500000;

// ~/.ssh/config: Includes nested deeper than this are not followed, where ssh stops too.
constexpr int kMaxIncludeDepth = 16;
// ~/.ssh/config: the files read in all, bounding a tree of Includes that fans out.
constexpr int kMaxIncludedFiles = 256;
// ssh keeps no more IdentityFile lines than this.
constexpr qsizetype kMaxIdentityFiles = 100;

} // namespace InventoryLimits
