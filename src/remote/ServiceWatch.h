#pragma once

#include "remote/PassphraseRequest.h"
#include "remote/ServerEndpoint.h"
#include "remote/ServerErrorReport.h"
#include "remote/ServiceVerdicts.h"
#include "remote/SshLimits.h"
#include "remote/StatusReadings.h"
#include "store/ServerStatus.h"
#include "store/VelkoraError.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <memory>
#include <optional>
#include <variant>

class DataBase;
class KeyUnlocker;
class SshCommandChannel;

// A change the watch saw: a service's state, or a server that went offline or came back.
struct ServiceChange {
    QDateTime at;
    QString serverIp;
    // Empty for a server's own change: `to` is then Offline, or `from` is (it came back).
    QString serviceName;
    ServiceState from = ServiceState::Unknown;
    ServiceState to = ServiceState::Unknown;
};
Q_DECLARE_METATYPE(ServiceChange)

// Watches every stored server with services over one kept, logged-in connection each, and says when a
// service changes, without a new login: a survey reads the servers the watch keeps over their connections
// (readKept) and hands over the connections it has just made (adopt), and the servers it did not reach are
// connected by the watch itself. On a kept connection the watcher of UnitWatcher reports the units' states
// once they change, and the changed ones are read with `systemctl status` as a survey reads them. A
// connection that drops or falls silent makes its server offline and is tried again after 1, 2, 4 ... 60 s
// (with jitter); a server that refuses the login waits for the next survey, so that an account is never
// locked by our retries.
//
// The watch is the one judge of change: every read of a watched service passes through it, and it alone
// decides that the service changed (from what, to what, when) and tells it (changed), keeping the state
// each service was last read in and when it last changed (lastChanged), which the tiles, the history and
// the notifications all read. A read that failed or says nothing known changes nothing, and a refusal by
// sudo where sudo ran before counts only once a second read confirms it. Whether the watch is on is the
// store's (DataBase::watching); nothing else is stored.
class ServiceWatch : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceWatch)

public:
    // The wait before the watch asks a server again after `failures` failures in a row: 1, 2, 4 ... 60 s,
    // each between 80 and 120 % of that, so that a fleet that lost its network does not come back at once.
    static std::chrono::milliseconds backoff(int failures);

    explicit ServiceWatch(DataBase &store, SshLimits limits = {}, QObject *parent = nullptr);
    ~ServiceWatch() override;

    void setPassphraseAsker(PassphraseAsker asker);
    // As the store says: the operator's last choice, off after a wipe.
    bool isOn() const;
    // Stored as the operator's choice. Off closes every kept connection at once; on waits for the next
    // survey (surveyed).
    void setOn(bool on);
    // A survey's connection to a server it has just read: kept and watched (closed when the watch is off).
    void adopt(ServerEndpoint endpoint, std::unique_ptr<SshCommandChannel> channel, const ServerStatus &read);
    // A survey has ended, having failed these servers. Every other stored server with services that the
    // watch does not keep yet is connected by the watch; a server whose login the survey saw refused waits
    // for the next survey; servers no longer stored, or whose services changed, are let go or watched anew.
    void surveyed(const QHash<QString, FailureKind> &failures);
    // Reads every service of a server the watch keeps connected, with this login, over that connection
    // instead of a new login, and judges the read as its own; nothing when it keeps none. Throws
    // VelkoraError when the connection is lost meanwhile.
    QCoro::Task<std::optional<ServerStatus>> readKept(ServerEndpoint endpoint);
    // Reads one watched service of a server the watch keeps connected, with this login, over that
    // connection, and judges the read as its own: an operation's read after its action is a read of the
    // service like any other, and the change it shows may be one the watcher never saw (a survey's read
    // found the service stopped before the watcher looked, and the watcher stays silent as the action
    // starts it again). Its verdict; nothing when the watch keeps no connection for it or does not watch
    // the service. Throws VelkoraError when the read fails.
    QCoro::Task<std::optional<ServiceVerdicts::Verdict>> readKeptService(ServerEndpoint endpoint, QString serviceName);
    // Whether the watch keeps a connection to this server, logged in as this endpoint would log in.
    bool keeps(const ServerEndpoint &endpoint) const;
    // Runs a command on the server's kept connection, as SshCommandChannel::runCommand does (an operation on
    // one of its services, no new login). Throws VelkoraError, also when the watch keeps it no longer.
    QCoro::Task<QByteArray> runKept(QString serverIp, QStringList words, QByteArray input,
                                    std::chrono::milliseconds timeout);

    // The servers watched now, connected or waiting, and whether one is connected and its watcher has
    // reported how things stand.
    QStringList watchedServers() const;
    bool isConnected(const QString &serverIp) const;
    // When the watch last saw this service change (its state, or its server lost or back); null when it
    // has not in this run.
    QDateTime lastChanged(const QString &serverIp, const QString &serviceName) const;
    // Why the watch does not watch this server, which it would: the process may not open enough files for
    // its connection beside the others'. Empty for any other server. Such a server is watched once a survey
    // finds room for it.
    QString notWatchedReason(const QString &serverIp) const;

signals:
    // A status read on a kept connection: of a service the watcher saw change, and of every service of a
    // server the watch has (re)connected to.
    void serviceRead(const StatusReading &reading, const ServiceVerdicts::Verdict &verdict);
    // A watched server that was offline has been reached again, its services read.
    void serverReached(const ServerStatus &status);
    // A watched server's connection dropped, fell silent, or could not be made.
    void serverLost(const ServerErrorReport &report);
    void changed(const ServiceChange &change);
    // A watched server's failed units that are not among its services, as its watcher last listed them; a
    // unit that failed since is also told as a change (to Failed).
    void unitsFound(const QString &serverIp, const QList<ServiceStatus> &units);
    // notWatchedReason changed for this server.
    void roomChanged(const QString &serverIp);

private:
    struct Watched;
    // The server kept connected with this endpoint's login, or none.
    std::shared_ptr<Watched> keptFor(const ServerEndpoint &endpoint) const;
    // A status read's verdict, or why its command failed.
    using Answer = std::variant<ServiceVerdicts::Verdict, VelkoraError>;

    void watchWith(std::shared_ptr<Watched> server);
    QCoro::Task<> watch(std::shared_ptr<Watched> server);
    // Connects, logs in and reads every service; throws VelkoraError.
    QCoro::Task<> connect(std::shared_ptr<Watched> server);
    // Runs the watcher until the connection is lost (throws) or the server is let go.
    QCoro::Task<> follow(std::shared_ptr<Watched> server);
    // Reads these services on the kept connection, tells what changed, and gives each one's answer.
    QCoro::Task<QList<Answer>> judge(std::shared_ptr<Watched> server, QStringList services);
    // The same, as the server's status: a service whose read said nothing known stays as last read.
    QCoro::Task<ServerStatus> read(std::shared_ptr<Watched> server, QStringList services);
    // The verdicts of one status read of each service on the kept connection: a command that failed
    // without losing the connection says nothing known. Throws VelkoraError when the connection is lost.
    QCoro::Task<QList<Answer>> readVerdicts(std::shared_ptr<Watched> server, QStringList services);
    void lose(Watched &server, const VelkoraError &failure);
    // Whether the descriptor budget leaves room for one more watched connection of `descriptors`, beside
    // those of the servers watched now (kept, or to be made again); marks the server not watched when not.
    bool makeRoom(const QString &serverIp, int descriptors);
    void setNotWatched(const QString &serverIp, bool notWatched);
    void letGo(const QString &serverIp);
    void letGoAll();
    // Takes in the failed units of a watcher's listing; tells those that failed since the last one.
    void noteFailedUnits(Watched &server, const QByteArray &listing);
    // Keeps the state a read found and tells a change; nothing when the read says nothing known.
    std::optional<ServiceChange> noteState(Watched &server, const QString &serviceName, ServiceState now);

    DataBase &m_store;
    const SshLimits m_limits;
    PassphraseAsker m_passphraseAsker;
    QHash<QString, std::shared_ptr<Watched>> m_servers;
    // The servers it would watch but has no room for.
    QSet<QString> m_notWatched;
    // Outlives the servers' connections, so that a tile still says when it changed while its server
    // reconnects or the watch rests.
    QHash<std::pair<QString, QString>, QDateTime> m_lastChanged;
};
