#pragma once

#include "remote/SshCommandChannel.h"
#include "store/IgnoreRules.h"
#include "store/ServerStatus.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

// A server's failed units of every type, as the survey and the watch read them: one command as the login
// user (no sudo), in plain text, since `-o json` is missing before systemd 246.
namespace FailedUnits {

// The options a server's systemctl takes: older ones lack --plain, or know --failed for --state=failed.
struct Query {
    bool plain = true;
    bool stateOption = true;
    bool operator==(const Query &) const = default;
};

QStringList command(Query query = {});

// When systemctl refused an option of `query`, the query without it and what the operator is told; nothing
// for any other answer, or when nothing is left to leave out.
struct Fallback {
    Query query;
    QString note;
};
std::optional<Fallback> fallbackAfter(const QByteArray &output, Query query);

// The failed units of a listing that the list shows as not watched: not among `services` (a name stored
// without a type is a service's), not left out by `rules`, and known to systemd (a "not-found" unit has no
// file left, so nothing to look after). A unit whose file has a bad setting or could not be loaded is kept
// and says so. `note` says why lines were left out; it is empty for a listing systemctl printed.
struct Found {
    QList<ServiceStatus> units;
    // Each unit's line as systemctl listed it, in the order of `units`: what its details show until its
    // status is read.
    QStringList lines;
    QString note;
};
Found discover(const QByteArray &output, const QStringList &services, const IgnoreRules &rules);

// What the first run of command() gave on `channel`, read as discover() reads it: when systemctl refused
// an option, run again without it (and say so). A command that failed leaves the units unread and says
// why; a lost connection throws, as for the status reads beside it.
QCoro::Task<Found> read(SshCommandChannel &channel, SshCommandChannel::Outcome first, QStringList services,
                        IgnoreRules rules);

// The unit a stored service name means: "nginx" is "nginx.service".
QString unitOf(const QString &serviceName);

} // namespace FailedUnits
