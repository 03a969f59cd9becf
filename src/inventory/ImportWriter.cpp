#include "inventory/ImportWriter.h"

#include "store/DataBase.h"

namespace ImportWriter {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the store is main()'s
QCoro::Task<ImportOutcome> store(DataBase &db, QList<PlannedRow> rows, ImportPasswords passwords,
                                 std::function<bool(int done)> progress) {
    ImportOutcome outcome;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PlannedRow &row = rows.at(i);
        const FoundHost &host = row.host;
        try {
            co_await db.updateServer(host.address, QString::number(host.port), host.userName,
                                     host.secret(passwords.login, passwords.sudo), host.login, row.name);
            db.setGroups(host.address, row.groups);
            if (host.jumpHost)
                db.setJumpHost(host.address, *host.jumpHost);
        } catch (const VelkoraError &failure) {
            outcome.refused = row;
            outcome.failure = failure;
            outcome.notTried = int(rows.size() - i - 1);
            co_return outcome;
        }
        ++(row.action == ImportAction::Update ? outcome.updated : outcome.added);
        if (!progress(int(i + 1))) {
            outcome.notTried = int(rows.size() - i - 1);
            co_return outcome;
        }
    }
    co_return outcome;
}

} // namespace ImportWriter
