#include "inventory/ImportPlan.h"

#include "store/VelkoraError.h"

#include <QHash>

KnownServer KnownServer::from(const ServerRecord &record) {
    return {record.address, record.port, record.userName, record.login, record.jumpHost, record.name, record.groups};
}

QString loginText(const LoginMethod &login) {
    switch (login.kind) {
    case LoginMethod::Kind::Agent:
        return Texts::tr("agent");
    case LoginMethod::Kind::KeyFile:
        return login.keyFile;
    case LoginMethod::Kind::Password:
        break;
    }
    return Texts::tr("password");
}

namespace {

// "direct", or the jump host just before the server.
QString wayText(const QString &jumpHost) {
    return jumpHost.isEmpty() ? Texts::tr("direct") : Texts::tr("through %1").arg(jumpHost);
}

QStringList loginChanges(const KnownServer &stored, const FoundHost &host) {
    QStringList changed;
    const QString port = QString::number(host.port);
    if (stored.port != port)
        changed.append(Texts::tr("port %1 -> %2").arg(stored.port, port));
    if (stored.userName != host.userName)
        changed.append(Texts::tr("user %1 -> %2").arg(stored.userName, host.userName));
    if (stored.login != host.login)
        changed.append(Texts::tr("login %1 -> %2").arg(loginText(stored.login), loginText(host.login)));
    if (host.jumpHost && stored.jumpHost != *host.jumpHost)
        changed.append(Texts::tr("way %1 -> %2").arg(wayText(stored.jumpHost), wayText(*host.jumpHost)));
    return changed;
}

} // namespace

QList<PlannedRow> planImport(const QList<FoundHost> &found, const QList<KnownServer> &stored) {
    QHash<QString, const KnownServer *> byAddress;
    // An update rewrites the first record of an address, should there be several.
    for (const KnownServer &server : stored)
        if (!byAddress.contains(server.address))
            byAddress.insert(server.address, &server);
    QHash<QString, const FoundHost *> firstOfAddress;
    QList<PlannedRow> rows;
    rows.reserve(found.size());
    for (const FoundHost &host : found) {
        PlannedRow row{host, ImportAction::Add, {}, {}, {}, {}, false};
        const QString whyNot = host.whyNot();
        const FoundHost *first = whyNot.isEmpty() ? firstOfAddress.value(host.address) : nullptr;
        if (!whyNot.isEmpty()) {
            row.action = ImportAction::Skip;
            row.reason = whyNot;
        } else if (first != nullptr) {
            row.action = ImportAction::Skip;
            row.reason = Texts::tr("The address %1 is already imported by %2 (%3).")
                             .arg(host.address, first->name, first->source.text());
        } else {
            firstOfAddress.insert(host.address, &host);
            row.name = ServerRecord::boundedName(host.displayName());
            row.groups = ServerRecord::boundedGroups(host.groups);
            if (const KnownServer *server = byAddress.value(host.address)) {
                row.changes = loginChanges(*server, host);
                row.changesLogin = !row.changes.isEmpty();
                if (!server->name.isEmpty())
                    row.name = server->name;
                else if (!row.name.isEmpty())
                    row.changes.append(Texts::tr("name: %1").arg(row.name));
                if (!server->groups.isEmpty())
                    row.groups = server->groups;
                else if (!row.groups.isEmpty())
                    row.changes.append(Texts::tr("groups: %1").arg(ServerRecord::groupsText(row.groups)));
                row.action = row.changes.isEmpty() ? ImportAction::Unchanged : ImportAction::Update;
            }
        }
        rows.append(row);
    }
    return rows;
}
