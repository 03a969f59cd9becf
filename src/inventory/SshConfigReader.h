#pragma once

#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"

// The hosts of an OpenSSH client configuration, each with what ssh would connect to: one row per
// concrete Host name (never a wildcard or negated pattern), its values as ssh obtains them (the first
// value wins; the blocks of every Host line that matches it count, in file order, Host * included).
// Match blocks are listed and not evaluated; hosts behind a jump host are listed and not importable.
// Nothing in the files is run; the first InventoryLimits::kMaxHosts rows are kept. Blocking file reads:
// call it off the user-interface thread.
namespace SshConfigReader {

HostsRead read(const QString &path, const LocalAccount &account);
// ~/.ssh/config
QString defaultPath(const LocalAccount &account);

} // namespace SshConfigReader
