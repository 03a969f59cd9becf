#include "AwaitTask.h"
#include "ExpectNothing.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestMain.h"
#include "TestNames.h"
#include "TestStore.h"
#include "fleet/BulkAction.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <deque>
#include <memory>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(BulkAction::Pace)

namespace {

constexpr int kServers = 3;
// The servers a rolling run goes over, one batch each.
constexpr int kRollingServers = 4;

QString serverIp(int server) {
    return QStringLiteral("127.0.0.%1").arg(server + 1);
}

// Each server's own unit, so that the stand-in's calls tell the servers apart (they share its units).
QString unitOf(int server) {
    return QStringLiteral("unit%1").arg(server + 1);
}

// A result as "ending: text", to compare whole.
QString resultLine(const BulkAction::Result &result) {
    switch (result.ending) {
    case BulkAction::Ending::NotStarted:
        return QStringLiteral("not started: ") + result.text;
    case BulkAction::Ending::Done:
        return QStringLiteral("done: ") + result.text;
    case BulkAction::Ending::Failed:
        break;
    }
    return QStringLiteral("failed: ") + result.text;
}

} // namespace

// The fleet's model and its work against the real SSH test host, without a widget: an action on many
// services through the model's own operation, at either pace or in batches, and the watch's news reaching
// the model's rows.
class TestFleetOnHost : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    std::unique_ptr<FleetWatch> m_fleet;
    std::unique_ptr<ServiceListModel> m_model;

    QString port() const { return QString::number(m_host->port()); }
    // A model over the stored servers, with the fleet's watch when there is one, checked by a model tester
    // from the survey on, and surveyed.
    ServiceListModel *surveyedModel() {
        m_model = std::make_unique<ServiceListModel>(testStore(), m_fleet.get());
        new QAbstractItemModelTester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     m_model.get());
        awaitTask(m_model->getServerListWithService());
        return m_model.get();
    }
    // A server of its own for each kind, with one unit of that kind for the stand-in systemctl, stored; the
    // units, in server order.
    QList<BulkAction::Key> storeOneUnitEach(const QStringList &kinds) {
        QList<TestServer> servers;
        QList<BulkAction::Key> services;
        for (int server = 0; server < kinds.size(); ++server) {
            m_host->setUnit(unitOf(server), kinds.at(server));
            servers.append({serverIp(server), port(), {unitOf(server)}});
            services.append({serverIp(server), unitOf(server)});
        }
        storeServers(servers);
        return services;
    }
    // A watched model over these servers, surveyed; whether each server's watcher reports.
    bool watchedModel(const QList<TestServer> &servers) {
        storeServers(servers);
        testStore().setWatching(true); // the servers' storing turned it off
        m_fleet = std::make_unique<FleetWatch>(testStore());
        surveyedModel();
        return QTest::qWaitFor(
            [&] {
                return std::all_of(servers.cbegin(), servers.cend(), [this](const TestServer &server) {
                    return m_fleet->watch().isConnected(server.address);
                });
            },
            15000);
    }
    QVariant dataOf(const QString &server, const QString &service, int role) const {
        return m_model->data(m_model->serviceIndex(server, service), role);
    }
    // The calls of this systemctl action on this unit: asked of sudo, and run by it.
    int sudoCalls(const QString &action, const QString &unit) const {
        return int(m_host->sudoCalls().count(
            {QStringLiteral("-S"), QStringLiteral("systemctl"), action, QStringLiteral("--"), unit}));
    }
    int systemctlCalls(const QString &action, const QString &unit) const {
        return int(m_host->systemctlCalls().count({action, QStringLiteral("--"), unit}));
    }

private slots:
    void initTestCase() {
        QStringList addresses;
        for (int server = 0; server < std::max(kServers, kRollingServers); ++server)
            addresses.append(serverIp(server));
        VELKORA_START_HOST(m_host, addresses);
        awaitTask(testStore().init());
        qRegisterMetaType<ServiceChange>();
    }
    void init() {
        if (!m_host)
            return;
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("inactive"));
        m_host->setSudoUserListed(true);
    }
    void cleanup() {
        m_model.reset();
        m_fleet.reset();
        if (m_host)
            m_host->signalWatchers(SIGKILL); // no watcher is left behind for the next case
    }

    // A restart of one service on each of three servers, at either pace: each service tried once at most,
    // each verdict reported, the model's rows left as the servers said, and only the services tried turned.
    // All at once works on every server together; one at a time stops at the first failure.
    void bulkRestart_reportsEachVerdict_data() {
        QTest::addColumn<BulkAction::Pace>("pace");
        QTest::addColumn<QStringList>("kinds"); // of each server's unit, for the stand-in systemctl
        QTest::addColumn<bool>("sudoRefuses");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QList<ServiceState>>("states"); // in the model afterwards
        // The status read's verdict, then systemctl's words refusing the restart (server 1's unit is unit2).
        const QString failedLine = QStringLiteral(
            "failed: failed: Active: failed (Result: exit-code) since Tue 2026-12-15 08:00:00 UTC; 2h ago \u2014 Job "
            "for unit2.service failed because the control process exited with error code.");
        const QString refusedLine = QStringLiteral("failed: sudoRefused: velkora-test is not in the sudoers file.");
        const QString afterFailure = QStringLiteral("not started: not started, as an earlier one failed");
        using S = ServiceState;
        QTest::newRow("all at once: each restarted, together")
            << BulkAction::Pace::AllAtOnce << QStringList{"slow-start", "slow-start", "slow-start"} << false
            << QStringList{"done: active", "done: active", "done: active"} << QList<S>{S::Active, S::Active, S::Active};
        QTest::newRow("all at once: a failure is its own service's alone")
            << BulkAction::Pace::AllAtOnce << QStringList{"inactive", "failing", "inactive"} << false
            << QStringList{"done: active", failedLine, "done: active"} << QList<S>{S::Active, S::Failed, S::Active};
        QTest::newRow("one at a time: the servers after a failure are not tried")
            << BulkAction::Pace::OneServerAtATime << QStringList{"inactive", "failing", "inactive"} << false
            << QStringList{"done: active", failedLine, afterFailure} << QList<S>{S::Active, S::Failed, S::Inactive};
        QTest::newRow("one at a time: a sudo refusal on the first stops the run")
            << BulkAction::Pace::OneServerAtATime << QStringList{"active", "active", "inactive"} << true
            << QStringList{refusedLine, afterFailure, afterFailure} << QList<S>{S::SudoRefused, S::Active, S::Inactive};
    }
    void bulkRestart_reportsEachVerdict() {
        QFETCH(BulkAction::Pace, pace);
        QFETCH(QStringList, kinds);
        QFETCH(bool, sudoRefuses);
        QFETCH(QStringList, results);
        QFETCH(QList<ServiceState>, states);
        const QList<BulkAction::Key> services = storeOneUnitEach(kinds.first(kServers));
        ServiceListModel *model = surveyedModel();
        QCOMPARE(model->rowCount(), kServers);
        m_host->setSudoUserListed(!sudoRefuses);
        m_host->clearCalls();

        BulkAction bulk(model);
        QSignalSpy progressed(&bulk, &BulkAction::progressed);
        QSignalSpy finished(&bulk, &BulkAction::finished);
        QSet<QString> turned;   // the services whose rows said they work
        bool allAtWork = false; // every service at work before any ended
        connect(model, &QAbstractItemModel::dataChanged, &bulk,
                [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    if (roles.contains(ServiceListModel::WorkingRole)) {
                        for (int row = from.row(); row <= to.row(); ++row) {
                            const QModelIndex at = from.siblingAtRow(row);
                            if (at.data(ServiceListModel::WorkingRole).toBool())
                                turned.insert(at.data(ServiceListModel::ServiceNameRole).toString());
                        }
                    }
                    allAtWork = allAtWork ||
                                (bulk.ended() == 0 &&
                                 std::all_of(services.cbegin(), services.cend(), [model](const BulkAction::Key &key) {
                                     return model->isWorking(key.first, key.second);
                                 }));
                });
        awaitTask(bulk.run(ServiceAction::Restart, services, pace));
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!bulk.isRunning());

        QStringList reported;
        for (const BulkAction::Result &result : bulk.results())
            reported.append(resultLine(result));
        for (qsizetype i = 0; i < results.size(); ++i)
            results[i].replace(QStringLiteral("UNIT"), unitOf(int(i)));
        QCOMPARE(reported, results);
        const auto started = results.size() - results.filter(QStringLiteral("not started: ")).size();
        QCOMPARE(bulk.ended(), started);
        QCOMPARE(progressed.count(), 1 + started); // the start, then each service's end
        // All at once has every server at work before the first ends; one at a time starts each after the last.
        QCOMPARE(allAtWork, pace == BulkAction::Pace::AllAtOnce);
        for (int server = 0; server < kServers; ++server) {
            const QString unit = unitOf(server);
            const bool tried = !results.at(server).startsWith(QStringLiteral("not started: "));
            QCOMPARE(sudoCalls(QStringLiteral("restart"), unit), tried ? 1 : 0);
            QCOMPARE(systemctlCalls(QStringLiteral("restart"), unit), tried && !sudoRefuses ? 1 : 0);
            QCOMPARE(turned.contains(unit), tried);
            // The run ends once its rows rest.
            QVERIFY(!model->isWorking(serverIp(server), unit));
            QCOMPARE(dataOf(serverIp(server), unit, ServiceListModel::ServiceStateRole).value<ServiceState>(),
                     states.at(server));
        }
        QList<BulkAction::Key> notDone;
        for (qsizetype i = 0; i < results.size(); ++i) {
            if (!results.at(i).startsWith(QStringLiteral("done: ")))
                notDone.append(services.at(i));
        }
        QCOMPARE(bulk.notDone(), notDone);
    }

    // The stand-in's calls since the last clearing, as "action unit", in the order they came.
    QStringList callLines() const {
        QStringList lines;
        for (const QStringList &call : m_host->systemctlCalls())
            lines.append(call.first() + QLatin1Char(' ') + call.last());
        return lines;
    }

    // A restart in batches of one server over four, one unit each: each unit restarted once, batch after
    // batch in the list's order, each started unit read again a while after its action before the next
    // batch starts; more failed units than borne stop the run before the next batch, the rest untouched.
    void rollingRestart_goesBatchByBatch_data() {
        QTest::addColumn<QStringList>("kinds"); // of each server's unit, for the stand-in systemctl
        QTest::addColumn<bool>("waits");        // until each unit is active, and still active a while after
        QTest::addColumn<int>("borne");
        QTest::addColumn<QString>("firstThen"); // the first unit's kind once its action ended, or none
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<int>("failedBatch");
        // systemctl's own words on the failed restart follow the verdict; UNIT stands for the server's unit.
        const QString failedLine =
            QStringLiteral("failed: failed: Active: failed (Result: exit-code) since Tue 2026-12-15 08:00:00 UTC; 2h "
                           "ago \u2014 Job for "
                           "UNIT.service failed because the control process exited with error code.");
        const QString untouched = QStringLiteral("not started: not touched, as batch 2 failed");
        const QStringList inactive{"inactive", "inactive", "inactive", "inactive"};
        QTest::newRow("each in turn, read again before the next")
            << inactive << true << 0 << ""
            << QStringList{"restart unit1", "status unit1",  "status unit1",  "restart unit2",
                           "status unit2",  "status unit2",  "restart unit3", "status unit3",
                           "status unit3",  "restart unit4", "status unit4",  "status unit4"}
            << QStringList{"done: active", "done: active", "done: active", "done: active"} << -1;
        QTest::newRow("the first failure stops the run, the rest untouched")
            << QStringList{"inactive", "failing", "inactive", "inactive"} << true << 0 << ""
            << QStringList{"restart unit1", "status unit1", "status unit1", "restart unit2", "status unit2"}
            << QStringList{"done: active", failedLine, untouched, untouched} << 1;
        QTest::newRow("a unit down when read again stops the run")
            << inactive << true << 0 << "failed" << QStringList{"restart unit1", "status unit1", "status unit1"}
            << QStringList{"failed: failed 0.05 s after the action",
                           QStringLiteral("not started: not touched, as batch 1 failed"),
                           QStringLiteral("not started: not touched, as batch 1 failed"),
                           QStringLiteral("not started: not touched, as batch 1 failed")}
            << 0;
        QTest::newRow("one failure borne, the second stops the run")
            << QStringList{"inactive", "failing", "failing", "inactive"} << false << 1 << ""
            << QStringList{"restart unit1", "status unit1",  "restart unit2",
                           "status unit2",  "restart unit3", "status unit3"}
            << QStringList{"done: active", failedLine, failedLine,
                           QStringLiteral("not started: not touched, as batch 3 failed")}
            << 2;
        QTest::newRow("failures borne to the end")
            << QStringList{"failing", "inactive", "inactive", "failing"} << false << 2 << ""
            << QStringList{"restart unit1", "status unit1", "restart unit2", "status unit2",
                           "restart unit3", "status unit3", "restart unit4", "status unit4"}
            << QStringList{failedLine, "done: active", "done: active", failedLine} << -1;
    }
    void rollingRestart_goesBatchByBatch() {
        QFETCH(QStringList, kinds);
        QFETCH(bool, waits);
        QFETCH(int, borne);
        QFETCH(QString, firstThen);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, results);
        QFETCH(int, failedBatch);
        const QList<BulkAction::Key> services = storeOneUnitEach(kinds.first(kRollingServers));
        ServiceListModel *model = surveyedModel();
        QCOMPARE(model->rowCount(), kRollingServers);
        m_host->clearCalls();

        BulkAction bulk(model);
        QSignalSpy finished(&bulk, &BulkAction::finished);
        QList<int> batches; // the batch under way at each progress
        connect(&bulk, &BulkAction::progressed, this, [&] {
            batches.append(bulk.batch());
            // Before its check reads it again.
            if (bulk.ended() == 1 && !firstThen.isEmpty())
                m_host->setUnit(unitOf(0), std::exchange(firstThen, QString()));
        });
        RollingOptions options;
        options.stillActiveAfter = waits ? std::optional(std::chrono::milliseconds(50)) : std::nullopt;
        options.failuresBorne = borne;
        awaitTask(bulk.runInBatches(ServiceAction::Restart, services, options));
        QVERIFY(finished.count() == 1 || finished.wait(10000));

        QCOMPARE(callLines().join(QStringLiteral(", ")), calls.join(QStringLiteral(", ")));
        QStringList reported;
        for (const BulkAction::Result &result : bulk.results())
            reported.append(resultLine(result));
        for (qsizetype i = 0; i < results.size(); ++i)
            results[i].replace(QStringLiteral("UNIT"), unitOf(int(i)));
        QCOMPARE(reported, results);
        QCOMPARE(bulk.failedBatch(), failedBatch);
        QCOMPARE(bulk.plan().batches.size(), kRollingServers);
        // Each batch announced before its services end, in turn.
        const int last = failedBatch >= 0 ? failedBatch : kRollingServers - 1;
        QCOMPARE(batches.first(), -1);
        for (int batch = 0; batch <= last; ++batch)
            QVERIFY2(batches.contains(batch), qPrintable(QString::number(batch)));
        QVERIFY(std::is_sorted(batches.cbegin(), batches.cend()));
        QVERIFY(!batches.contains(last + 1));
    }

    // "Retry failed" after a run in batches goes in batches again, over the services not done alone.
    void rollingRestart_retriesInBatchesWhatWasNotDone() {
        QList<TestServer> servers;
        QList<BulkAction::Key> services;
        for (int server = 0; server < kRollingServers; ++server) {
            m_host->setUnit(unitOf(server), server == 1 ? QStringLiteral("failing") : QStringLiteral("inactive"));
            servers.append({serverIp(server), port(), {unitOf(server)}});
            services.append({serverIp(server), unitOf(server)});
        }
        storeServers(servers);
        ServiceListModel *model = surveyedModel();
        BulkAction bulk(model);
        QSignalSpy finished(&bulk, &BulkAction::finished);
        RollingOptions options;
        options.stillActiveAfter = std::nullopt;
        awaitTask(bulk.runInBatches(ServiceAction::Restart, services, options));
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(bulk.failedBatch(), 1);
        QCOMPARE(bulk.notDone(), services.mid(1));

        m_host->setUnit(unitOf(1), QStringLiteral("inactive"));
        m_host->clearCalls();
        awaitTask(bulk.retry());
        QVERIFY(finished.count() == 2 || finished.wait(10000));
        QCOMPARE(bulk.batching(), options);
        QCOMPARE(bulk.plan().batches.size(), 3);
        QCOMPARE(callLines(), (QStringList{"restart unit2", "status unit2", "restart unit3", "status unit3",
                                           "restart unit4", "status unit4"}));
        QVERIFY(bulk.notDone().isEmpty());
    }

    // A cancel during the pause between batches ends the pause and the run: the next batch is not started.
    void rollingRestart_cancelEndsThePause() {
        QList<TestServer> servers;
        QList<BulkAction::Key> services;
        for (int server = 0; server < 2; ++server) {
            m_host->setUnit(unitOf(server), QStringLiteral("inactive"));
            servers.append({serverIp(server), port(), {unitOf(server)}});
            services.append({serverIp(server), unitOf(server)});
        }
        storeServers(servers);
        ServiceListModel *model = surveyedModel();
        m_host->clearCalls();
        BulkAction bulk(model);
        QSignalSpy finished(&bulk, &BulkAction::finished);
        connect(&bulk, &BulkAction::progressed, this, [&] {
            if (bulk.ended() == 1)
                QTimer::singleShot(200ms, &bulk, &BulkAction::cancel); // within the pause
        });
        RollingOptions options;
        options.stillActiveAfter = std::nullopt;
        options.pause = 1h;
        awaitTask(bulk.runInBatches(ServiceAction::Restart, services, options));
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        QCOMPARE(callLines(), (QStringList{"restart unit1", "status unit1"}));
        QStringList reported;
        for (const BulkAction::Result &result : bulk.results())
            reported.append(resultLine(result));
        QCOMPARE(reported, (QStringList{"done: active", "not started: not started, as the run was cancelled"}));
    }

    // With the watch on, a unit changed on the server changes its row alone, by itself: its state and when it
    // changed, which is the time the history's one entry gives.
    void watch_changeReachesItsRowAlone() {
        QVERIFY(watchedModel({{serverIp(0), port(), {"web", "db"}}}));
        ServiceListModel *model = m_model.get();
        const QModelIndex web = model->serviceIndex(serverIp(0), QStringLiteral("web"));
        QCOMPARE(web.data(ServiceListModel::ServiceStateRole).value<ServiceState>(), ServiceState::Active);
        QVERIFY(web.data(ServiceListModel::LastChangedRole).toDateTime().isNull());
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        const std::deque<ServiceChange> &history = m_fleet->history().changes();
        QCOMPARE(history.size(), std::size_t(0));

        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(web.data(ServiceListModel::ServiceStateRole).value<ServiceState>(),
                                  ServiceState::Inactive, 10000);
        QTRY_COMPARE(history.size(), std::size_t(1));
        QVERIFY(nothingHappensWithin(1s, [&] { return history.size() > 1; }));
        const ServiceChange &change = history.back();
        QCOMPARE(change.serverIp, serverIp(0));
        QCOMPARE(change.serviceName, QStringLiteral("web"));
        QCOMPARE(change.from, ServiceState::Active);
        QCOMPARE(change.to, ServiceState::Inactive);
        QCOMPARE(web.data(ServiceListModel::LastChangedRole).toDateTime(), change.at);

        QSet<int> roles;
        for (const QList<QVariant> &signal : std::as_const(changes)) {
            QCOMPARE(signal.at(0).value<QModelIndex>(), web);
            QCOMPARE(signal.at(1).value<QModelIndex>(), web);
            for (const int role : signal.at(2).value<QList<int>>())
                roles.insert(role);
        }
        QVERIFY(roles.contains(ServiceListModel::ServiceStateRole));
        QVERIFY(roles.contains(ServiceListModel::LastChangedRole));
        const QModelIndex db = model->serviceIndex(serverIp(0), QStringLiteral("db"));
        QCOMPARE(db.data(ServiceListModel::ServiceStateRole).value<ServiceState>(), ServiceState::Inactive);
        QVERIFY(db.data(ServiceListModel::LastChangedRole).toDateTime().isNull());
    }

    // A watched server whose connection is lost shows offline in the model once, with why, and its services
    // offline; once it is reached again its row shows it online once more with its services as they are.
    void watch_lostServerIsOfflineOnceThenBack() {
        QVERIFY(watchedModel({{serverIp(0), port(), {"web", "db"}}}));
        ServiceListModel *model = m_model.get();
        const QModelIndex server = model->serverIndex(serverIp(0));
        QList<ServerState> shown; // the server's state at each change of its row
        connect(model, &QAbstractItemModel::dataChanged, m_model.get(),
                [&](const QModelIndex &from, const QModelIndex &to) {
                    if (!from.parent().isValid() && from.row() <= server.row() && server.row() <= to.row())
                        shown.append(server.data(ServiceListModel::ServerStateRole).value<ServerState>());
                });
        const std::deque<ServiceChange> &history = m_fleet->history().changes();
        const auto stateOf = [model](const char *service) {
            return model->service(serverIp(0), QLatin1String(service))->state;
        };

        m_host->signalWatchers(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
        QCOMPARE(shown.first(), ServerState::Offline);
        QCOMPARE(server.data(ServiceListModel::FailureKindRole).value<FailureKind>(), FailureKind::LostConnection);
        QVERIFY(!server.data(ServiceListModel::FailureTextRole).toString().isEmpty());
        QCOMPARE(stateOf("web"), ServiceState::Offline);
        QCOMPARE(stateOf("db"), ServiceState::Offline);
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history.back().serviceName, QString());
        QCOMPARE(history.back().to, ServiceState::Offline);
        QCOMPARE(dataOf(serverIp(0), QStringLiteral("web"), ServiceListModel::LastChangedRole).toDateTime(),
                 history.back().at);

        QTRY_COMPARE_WITH_TIMEOUT(shown, (QList<ServerState>{ServerState::Offline, ServerState::Online}), 15000);
        QVERIFY(nothingHappensWithin(1s, [&] { return shown.size() > 2; }));
        QVERIFY(!server.data(ServiceListModel::FailureKindRole).isValid());
        QCOMPARE(stateOf("web"), ServiceState::Active);
        QCOMPARE(stateOf("db"), ServiceState::Inactive);
        QCOMPARE(history.size(), std::size_t(2));
        QCOMPARE(history.back().from, ServiceState::Offline);
        QCOMPARE(history.back().serviceName, QString());
    }
};

VELKORA_TEST_MAIN(TestFleetOnHost, QCoreApplication)
#include "tst_FleetOnHost.moc"
