#pragma once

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
// a reset.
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

    // Runs the action on these services, given in the list's order; nothing when a run is under way.
    QCoro::Task<> run(ServiceAction action, QList<Key> services, Pace pace);
    // Starts no further service; those under way end as they would.
    void cancel() { m_cancelled = true; }

signals:
    // A run started, or one of its services ended.
    void progressed();
    void finished();

private:
    // Takes the next server of the run and works through its services, until none is left or the run stops.
    QCoro::Task<> worker();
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
    int m_ended = 0;
};
