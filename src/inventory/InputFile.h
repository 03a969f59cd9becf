#pragma once

#include "inventory/FoundHost.h"
#include "inventory/InventoryLimits.h"

#include <QByteArray>
#include <optional>

// A file that is read to import servers: whole, and only up to a size no host list reaches, so that a
// wrong choice (a log, a disk image) costs a message and not the memory; and only a file: a named pipe
// would keep its reader waiting, a device (/dev/zero) never ends.
namespace InputFile {

// The file's bytes, or nothing with the reason added to `problems`.
std::optional<QByteArray> read(const QString &path, QList<ReadProblem> &problems);

} // namespace InputFile
