#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The jump hosts an OpenSSH client configuration sends a host through: a ProxyJump list
// ("[user@]host[:port],..." or "ssh://[user@]host[:port]", in travel order, the first hop first), or the
// one ProxyCommand that does what a one-hop ProxyJump does ("ssh -W %h:%p host", "ssh -W [%h]:%p host").
// "none" is the direct way. Any other ProxyCommand runs a program Velkora cannot stand in for.
namespace SshJumpList {

struct Hop {
    QString host;     // the name ssh looks up in the configuration for the hop
    QString userName; // empty: the hop's own
    int port = 0;     // 0: the hop's own

    // As ssh -G prints it: "user@host:port", the parts given.
    QString text() const;
};

struct Route {
    QList<Hop> hops; // in travel order; none: direct
    // Not empty: the setting cannot be followed, and this says why.
    QString refused;
};

// `keyword` is "proxyjump" or "proxycommand", in lower case, with the line's arguments.
Route parse(const QString &keyword, const QStringList &arguments);

// The option in ssh's command-line arguments (an inventory's ansible_ssh_common_args) that sends it
// through a jump host or a command ("-J bastion", "-o ProxyJump=bastion", "-o ProxyCommand=..."), or
// empty when none does.
QString jumpOption(const QString &arguments);

} // namespace SshJumpList
