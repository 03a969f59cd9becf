#pragma once

#include "inventory/FoundHost.h"
#include "store/ServerRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// A stored server as the import compares it: the login values a found host could change, and the name and
// groups it could give a server that has none.
struct KnownServer {
    QString address;
    QString port;
    QString userName;
    LoginMethod login;
    QString jumpHost;
    QString name;
    QStringList groups;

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
    QStringList changes; // Update: "port 22 -> 2222", "login agent -> /home/u/.ssh/id_ed25519", "way direct -> through
                         // 127.0.0.5", "groups: web, eu"
    QString reason;      // Skip: why
    // The display name and groups the server is stored with: the found ones, except that a stored server keeps
    // a name and groups of its own (the operator's, or an earlier import's) and only takes them where it has none.
    QString name;
    QStringList groups;
    // Update: the port, user or login change, not only the name and groups a stored server lacked.
    bool changesLogin = false;

    bool tickable() const { return action == ImportAction::Add || action == ImportAction::Update; }
    // An update that only gives a stored server the name and groups it lacked is ticked as a new server is:
    // it changes nothing the operator set.
    bool tickedAtFirst() const {
        return action == ImportAction::Add || (action == ImportAction::Update && !changesLogin);
    }
};

// The rows an import screen shows, one per found host in the order found: new hosts ticked, stored ones
// with what would change, hosts that cannot be imported with their reason. Of two hosts with the same
// address the first counts and the second is skipped, naming the first.
QList<PlannedRow> planImport(const QList<FoundHost> &found, const QList<KnownServer> &stored);

// A login as the import names it: "password", "agent", or the key file's path.
QString loginText(const LoginMethod &login);
