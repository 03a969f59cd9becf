#pragma once

#include "fleet/RollingPlan.h"
#include "fleet/ServiceListModel.h"
#include "fleet/WhileAlive.h"
#include "remote/ServiceAction.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

// One action on many services, each through the list model's own
// operation, so that its tile turns and refuses other presses as for its own button. All at once works
// on up to as many servers at a time as a survey; one server at a time stops at the first failure. A
// server's services go one after another on either pace. A service fails when its operation fails, when
// systemctl or sudo refuse the action (their words are its result), or when the unit does not end where
// the action leads: running after a start, restart or reload, not running after a stop, not failed after
// a reset. In batches, the run goes batch after batch of servers, each all at once, checks that the units
// it started stay up, pauses, and stops before the next batch once too many units have failed.
class BulkAction : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BulkAction)

public:
    using Key = ServiceListModel::ServiceKey;
    enum class Pace { AllAtOnce, OneServerAtATime };
    enum class Ending { NotStarted, Done, Failed };
    struct Result {
        Key service;
        Ending ending = Ending::NotStarted;
        // The unit's state and systemd's words, or why the operation failed.
        QString text;
    };

    // What the screens say of an action, each with its numbers to fill in.
    struct Texts {
        QString question; // %1 services, %2 servers
        QString confirm;  // %1 services
        QString progress; // a progress bar's format: %v ended of %m
        QString summary;  // %1 done, %2 failed, %3 not started
    };
    static Texts texts(ServiceAction action);

    explicit BulkAction(ServiceListModel *model, QObject *parent = nullptr);

    // The servers the all-at-once pace works on at a time.
    static int serversAtOnce();

    bool isRunning() const { return m_running; }
    ServiceAction action() const { return m_action; }
    Pace pace() const { return m_pace; }
    qsizetype total() const { return m_results.size(); }
    int ended() const { return m_ended; }
    // One per service of the last run, in the order given.
    const QList<Result> &results() const { return m_results; }
    // The services of the last run that failed or were never started, in the order given.
    QList<Key> notDone() const;
    // The last run's options when it went in batches.
    const std::optional<RollingOptions> &batching() const { return m_batching; }
    // The last run's batches; one of every server when it did not go in batches.
    const RollingPlan &plan() const { return m_plan; }
    // The batch under way or last worked on, from 0; -1 before the first.
    int batch() const { return m_batch; }
    // The batch after which the run stopped, as too many units had failed; -1 when it did not.
    int failedBatch() const { return m_failedBatch; }

    // Runs the action on these services, given in the list's order; nothing when a run is under way.
    QCoro::Task<> run(ServiceAction action, QList<Key> services, Pace pace);
    // The same in batches of servers; the services are worked on in the plan's order.
    QCoro::Task<> runInBatches(ServiceAction action, QList<Key> services, RollingOptions options);
    // Runs the last run's action again on its services that failed or were never started: at the same pace,
    // or in batches with the same options, planned anew over those services.
    QCoro::Task<> retry();
    // Starts no further service; those under way end as they would.
    void cancel() { m_cancelled = true; }

signals:
    // A run started, or one of its services ended.
    void progressed();
    void finished();

private:
    QCoro::Task<> start(ServiceAction action, QList<Key> services, Pace pace, std::optional<RollingOptions> batching);
    // Works on the servers of the batch, up to as many at a time as the pace allows.
    QCoro::Task<> runBatch(qsizetype servers);
    // Takes the next server of the batch and works through its services, until none is left or the run stops.
    QCoro::Task<> worker();
    // The batch's units the action started, checked to stay up; those that do not have failed.
    QCoro::Task<> checkBatch(int firstServer);
    // Waits between batches; a cancel ends the wait.
    QCoro::Task<> pause(std::chrono::milliseconds time);
    void endWhenRested();
    // Whether the unit ended where the action leads: running after a start, not running after a stop, no
    // longer failed after a reset; an action that leaves the running state as it was ends where it was sent.
    static bool arrived(ServiceAction action, ServiceState state);
    Result judged(const Key &service, const ::Outcome<ServiceVerdicts::ActionVerdict> &outcome) const;

    ServiceListModel *m_model;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_stopped = false; // one server at a time, after a failure
    ServiceAction m_action = ServiceAction::Start;
    Pace m_pace = Pace::AllAtOnce;
    QList<Result> m_results;
    // The services this run worked on, whose tiles turn until a little after their verdicts.
    QSet<Key> m_worked;
    QMetaObject::Connection m_restWatch;
    // The run's servers, each as the rows of its services in m_results.
    QList<QList<int>> m_servers;
    int m_nextServer = 0;
    // The end of the batch under way in m_servers.
    int m_batchEnd = 0;
    int m_ended = 0;
    std::optional<RollingOptions> m_batching;
    RollingPlan m_plan;
    int m_batch = -1;
    int m_failedBatch = -1;
    // The rows whose verdict left the unit active or on its way there, to check when it goes in batches.
    QSet<int> m_toCheck;
};
