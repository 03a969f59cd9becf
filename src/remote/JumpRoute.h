#pragma once

#include "remote/SshLimits.h"
#include "store/ServerRecord.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <memory>

class DataBase;
class JumpHop;
class KeyUnlocker;

// The way to a server that is reached through other stored servers. The connection to a jump host is
// shared by every server behind it: the first that needs it makes it, the rest find it here, and it
// stays while any of them uses it, and a little longer, so that a survey's next server finds it too.
namespace JumpRoute {

// The jump hosts on the way to `server`, the one next to it first; none for a server reached directly.
// Throws VelkoraError for a jump host that is no stored server, and for a way that comes round to a server
// on it again.
QList<ServerRecord> hopsTo(const ServerRecord &server, const QList<ServerRecord> &stored);

// The stored servers reached through `jumpHost` next, in stored order.
QList<ServerRecord> serversBehind(const QString &jumpHost, const QList<ServerRecord> &stored);

// The addresses the stored servers name as their jump hosts.
QSet<QString> jumpHostsNamed(const QList<ServerRecord> &stored);

// The connection to the jump host `server` is reached through, over those before it; none for a server
// reached directly. Throws VelkoraError, before anything is sent, as hopsTo does. The jump hosts' logins
// (keyring, key files) are read only for connections that are not open yet.
QCoro::Task<std::shared_ptr<JumpHop>> hopTo(DataBase &store, ServerRecord server, std::shared_ptr<KeyUnlocker> keys,
                                            SshLimits limits);

} // namespace JumpRoute
