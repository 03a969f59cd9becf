#pragma once

#include "inventory/ImportPlan.h"
#include "store/VelkoraError.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class DataBase;

// What an import stores in the keyring for its servers that have no secret of their own (FoundHost): the
// password of every server that logs in with one, and sudo's for every server that logs in with a key
// (empty: sudo is asked for none).
struct ImportPasswords {
    QString login;
    QString sudo;
};

struct ImportOutcome {
    int added = 0;
    int updated = 0;
    // The row that could not be stored, and why; nothing of it was stored, nor of the rows after it.
    std::optional<PlannedRow> refused;
    std::optional<VelkoraError> failure;
    int notTried = 0;
};

// Stores the rows one after the other, each as the add-server form stores a server: its password in the
// keyring first, then its record, so a server whose password the keyring refused is not stored at all.
// After one refusal the rows after it are not tried: the keyring fails them the same way (locked,
// missing, silent), and each would cost its own wait or unlock prompt. `progress` is told how many rows
// are done after each; when it answers false (its screen was closed) the import stops there.
namespace ImportWriter {

QCoro::Task<ImportOutcome> store(DataBase &db, QList<PlannedRow> rows, ImportPasswords passwords,
                                 std::function<bool(int done)> progress);

} // namespace ImportWriter
