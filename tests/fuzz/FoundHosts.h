#pragma once

#include "FuzzInput.h"
#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"
#include "inventory/SshHostNames.h"

#include <QDir>
#include <QSet>

// What the inventory harnesses share: the operator's account in the harness's folder, and what FoundHost
// promises of every host a reader offers to import.
namespace FoundHosts {

inline const LocalAccount &account() {
    static const LocalAccount operatorAccount{FuzzInput::subfolder(QStringLiteral("home")), QStringLiteral("operator"),
                                              QString()};
    return operatorAccount;
}

// The account's ~/.ssh/config, where inventory hosts without ansible_host find their HostName (names
// starting with "web" have one).
inline const SshHostNames &sshHostNames() {
    static const SshHostNames names = [] {
        const QString config = FuzzInput::subfolder(QStringLiteral("home/.ssh")) + QStringLiteral("/config");
        FuzzInput::write(config, "Host web*\n    HostName 127.0.0.8\n");
        return SshHostNames(config, account());
    }();
    return names;
}

// A host that can be imported has a port ssh can reach, when it logs in with a key file an absolute path to
// it, and when it is reached through a jump host a row that imports that one.
inline void checkImportable(const QList<FoundHost> &hosts) {
    QSet<QString> importable;
    for (const FoundHost &host : hosts)
        if (host.whyNot().isEmpty())
            importable.insert(host.address);
    for (const FoundHost &host : hosts) {
        if (!host.whyNot().isEmpty())
            continue;
        if (const QString jumpHost = host.jumpHost.value_or(QString());
            !jumpHost.isEmpty() && (jumpHost == host.address || !importable.contains(jumpHost)))
            FuzzInput::broken("an importable host's jump host is another importable row");
        if (host.port < 1 || host.port > 65535)
            FuzzInput::broken("an importable host has a port number");
        if (host.login.kind == LoginMethod::Kind::KeyFile && !QDir::isAbsolutePath(host.login.keyFile))
            FuzzInput::broken("an importable host's key file path is absolute");
    }
}

} // namespace FoundHosts
