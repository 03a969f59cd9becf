#pragma once

#include "remote/PassphraseRequest.h"
#include "remote/ServerEndpoint.h"
#include "remote/ServerErrorReport.h"
#include "remote/ServiceVerdicts.h"
#include "remote/SshLimits.h"
#include "store/ServerStatus.h"

#include <QCoroTask>
#include <QPointer>

class DataBase;
class ServiceWatch;
class SshCommandChannel;
class StatusReadings;

// The remote operations on services: the status survey of every stored server, the check of one
// service and the actions on it (start, stop, enable, mask, reload, reset failed, ...), and a server's
// daemon-reload. Keeps no state; make a fresh one for each call.
class CheckServicesState {
public:
    // Opens the error dialog for a server the survey could not reach, over the screen that started it.
    using ErrorDialogOpener = ServerErrorOpener;

    // Every status read leaves its full text in `readings`, while they live (the list that shows them may
    // be gone before a survey ends); with none, the texts are dropped.
    explicit CheckServicesState(DataBase &store, SshLimits limits = {}, StatusReadings *readings = nullptr);

    // Who is asked for a key file's passphrase that the keyring does not hold, or holds wrong: at most once
    // per key file and call of an operation below. Without one, the servers of such a key fail.
    void setPassphraseAsker(PassphraseAsker asker) { m_passphraseAsker = std::move(asker); }

    // With the watch on, a survey reads each server the watch keeps connected over that connection (no new
    // login), and hands the watch every connection it had to make, with what it read, instead of closing
    // it (servers without services are closed all the same); an operation on one service of a server the
    // watch keeps runs on that connection too.
    void setWatch(ServiceWatch *watch);

    // Surveys every stored server and returns the status snapshot as stored afterwards.
    QCoro::Task<QList<ServerStatus>> serversChecker(ErrorDialogOpener context);
    // Surveys the one stored server with this address, as after trusting its new host key, and returns
    // the status snapshot as stored afterwards: its entry replaced, every other server's kept.
    QCoro::Task<QList<ServerStatus>> surveyServerAgain(QString address, ErrorDialogOpener context);
    static void serverErrorShowDialog(const ErrorDialogOpener &context, const ServerErrorReport &report);

    // What the unit's status says now; ServiceState::Unknown when the answer says nothing known. Throws
    // VelkoraError when the server cannot be asked, and for a name that is no unit name (nothing is sent).
    QCoro::Task<ServiceVerdicts::Verdict> serviceState(QString serverIp, QString serviceName);
    // Starts, stops or restarts ("start", "stop", "restart", or another action's single verb), then gives
    // the verdict read one second later on the same connection. Throws VelkoraError for any other verb.
    QCoro::Task<ServiceVerdicts::Verdict> statusStartStopService(QString serverIp, QString serviceName,
                                                                 QString serviceAction);
    // Sends the action, then gives the verdict read one second later on the same connection, with
    // systemctl's or sudo's words where they refused the action; with no action, what serviceState reads.
    QCoro::Task<ServiceVerdicts::ActionVerdict> act(QString serverIp, QString serviceName,
                                                    std::optional<ServiceAction> action);
    // Whether systemd says the unit can reload its configuration (asked without sudo).
    QCoro::Task<bool> canReload(QString serverIp, QString serviceName);
    // Has systemd read every unit file of the server again (daemon-reload); gives systemctl's or sudo's
    // words where they refused it, else nothing.
    QCoro::Task<QString> reloadUnits(QString serverIp);

private:
    struct SurveyTarget;
    struct ServerOutcome;
    struct SurveyProgress;
    QCoro::Task<ServerOutcome> surveyServer(SurveyTarget target);
    // One attempt at a server: its outcome once it was read; throws VelkoraError when it could not be.
    QCoro::Task<ServerOutcome> readServer(SurveyTarget target);
    // These share the survey's progress, which outlives them: the survey awaits each.
    // NOLINTBEGIN(cppcoreguidelines-avoid-reference-coroutine-parameters)
    QCoro::Task<> readPasswords(SurveyProgress &progress);
    QCoro::Task<> surveyWorker(SurveyProgress &progress, ErrorDialogOpener context);
    QCoro::Task<> recordFinishedPrefix(SurveyProgress &progress, const ErrorDialogOpener &context);
    QCoro::Task<> storeRecordedPrefix(SurveyProgress &progress);
    // NOLINTEND(cppcoreguidelines-avoid-reference-coroutine-parameters)
    // The server's endpoint, with its own new connection unless the watch keeps one to it (then none).
    struct Reach;
    QCoro::Task<Reach> reach(QString serverIp);
    // Runs the words on `channel`, or with none on the connection the watch keeps to the server.
    QCoro::Task<QByteArray> runOn(SshCommandChannel *channel, QString serverIp, QStringList words, QByteArray input,
                                  std::chrono::milliseconds timeout);

    DataBase &m_store;
    const SshLimits m_limits;
    const QPointer<StatusReadings> m_readings;
    PassphraseAsker m_passphraseAsker;
    QPointer<ServiceWatch> m_watch;
};
