#pragma once

#include "inventory/FoundHost.h"
#include "store/ServerRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// A stored server as the import compares it: the login values a found host could change.
struct KnownServer {
    QString address;
    QString port;
    QString userName;
    LoginMethod login;
    QString jumpHost;

    static KnownServer from(const ServerRecord &record);
};

// What importing a found host would do.
enum class ImportAction {
    Add,       // not stored yet: ticked
    Update,    // stored with other login values: unticked, the changes listed
    Unchanged, // stored with these values already: nothing to do
    Skip,      // cannot be imported: the reason says why
};

struct PlannedRow {
    FoundHost host;
    ImportAction action = ImportAction::Add;
    QStringList
        changes;    // Update: "port 22 -> 2222", "login agent -> /home/u/.ssh/id_ed25519", "way direct -> 127.0.0.5"
    QString reason; // Skip: why

    bool tickable() const { return action == ImportAction::Add || action == ImportAction::Update; }
    bool tickedAtFirst() const { return action == ImportAction::Add; }
};

// The rows an import screen shows, one per found host in the order found: new hosts ticked, stored ones
// with what would change, hosts that cannot be imported with their reason. Of two hosts with the same
// address the first counts and the second is skipped, naming the first.
QList<PlannedRow> planImport(const QList<FoundHost> &found, const QList<KnownServer> &stored);

// A login as the import names it: "password", "agent", or the key file's path.
QString loginText(const LoginMethod &login);
