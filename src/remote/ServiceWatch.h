#pragma once

#include "remote/PassphraseRequest.h"
#include "remote/ServerEndpoint.h"
#include "remote/ServerErrorReport.h"
#include "remote/ServiceVerdicts.h"
#include "remote/SshLimits.h"
#include "remote/StatusReadings.h"
#include "store/ServerStatus.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <memory>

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
// service changes, without a new login: a survey hands over the connections it has just read (adopt), and
// the servers it did not reach are connected by the watch itself. On a kept connection the watcher of
// UnitWatcher reports the units' states once they change, and the changed ones are read with
// `systemctl status` as a survey reads them. A connection that drops or falls silent makes its server
// offline and is tried again after 1, 2, 4 ... 60 s (with jitter); a server that refuses the login waits
// for the next survey, so that an account is never locked by our retries. Nothing here is stored.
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
    bool isOn() const { return m_on; }
    // Off closes every kept connection at once; on waits for the next survey (surveyed).
    void setOn(bool on);
    // A survey's connection to a server it has just read: kept and watched (closed when the watch is off).
    void adopt(ServerEndpoint endpoint, std::unique_ptr<SshCommandChannel> channel, const ServerStatus &read);
    // A survey has ended, having failed these servers. Every other stored server with services that the
    // watch does not keep yet is connected by the watch; a server whose login the survey saw refused waits
    // for the next survey; servers no longer stored, or whose services changed, are let go or watched anew.
    void surveyed(const QHash<QString, FailureKind> &failures);

    // The servers watched now, connected or waiting, and whether one is connected and its watcher has
    // reported how things stand.
    QStringList watchedServers() const;
    bool isConnected(const QString &serverIp) const;

signals:
    // A status read on a kept connection: of a service the watcher saw change, and of every service of a
    // server the watch has (re)connected to.
    void serviceRead(const StatusReading &reading, const ServiceVerdicts::Verdict &verdict);
    // A watched server that was offline has been reached again, its services read.
    void serverReached(const ServerStatus &status);
    // A watched server's connection dropped, fell silent, or could not be made.
    void serverLost(const ServerErrorReport &report);
    void changed(const ServiceChange &change);

private:
    struct Watched;

    void watchWith(std::shared_ptr<Watched> server);
    QCoro::Task<> watch(std::shared_ptr<Watched> server);
    // Connects, logs in and reads every service; throws VelkoraError.
    QCoro::Task<> connect(std::shared_ptr<Watched> server);
    // Runs the watcher until the connection is lost (throws) or the server is let go.
    QCoro::Task<> follow(std::shared_ptr<Watched> server);
    // Reads these services on the kept connection and tells what changed.
    QCoro::Task<ServerStatus> read(std::shared_ptr<Watched> server, QStringList services);
    void lose(Watched &server, const VelkoraError &failure);
    void letGo(const QString &serverIp);
    void noteState(Watched &server, const QString &serviceName, ServiceState now);

    DataBase &m_store;
    const SshLimits m_limits;
    PassphraseAsker m_passphraseAsker;
    bool m_on = false;
    QHash<QString, std::shared_ptr<Watched>> m_servers;
};
