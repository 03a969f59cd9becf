#include "AwaitTask.h"
#include "ExpectNothing.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestLimits.h"
#include "TestMain.h"
#include "TestStore.h"
#include "remote/CheckServicesState.h"
#include "remote/ServiceWatch.h"
#include "remote/SshCommandChannel.h"
#include "store/DataBase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// A short silence, so that a server gone quiet is lost within seconds; its watcher then says it lives
// every second.
SshLimits watchLimits() {
    SshLimits limits = shortLimits(5s);
    limits.watchSilence = 3s;
    return limits;
}

int count(const QString &text, const QString &what) {
    return int(text.count(what));
}

} // namespace

// The watch over kept connections, against the SSH test host (its stand-in systemctl answers the
// watcher's `systemctl is-active` as systemd does): a survey's connections are kept and watched without a new
// login, changes come by themselves, a lost connection is told once and comes back, and a refused login
// is not tried again until the next survey.
class TestServiceWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    std::unique_ptr<ServiceWatch> m_watch;

    QString port() const { return QString::number(m_host->port()); }
    int logins() const { return count(m_host->log(), QStringLiteral("Accepted password for ")); }
    int refusedLogins() const { return count(m_host->log(), QStringLiteral("Failed password for ")); }

    // A survey with the watch on (turned on after the servers were stored: their wipe turned it off): what
    // it reads is handed over, and the rest connected by the watch.
    QList<ServerStatus> surveyWatched() {
        m_watch->setOn(true);
        CheckServicesState checker(testStore(), watchLimits());
        checker.setWatch(m_watch.get());
        QHash<QString, FailureKind> failures;
        const QList<ServerStatus> snapshot = awaitTask(checker.serversChecker(
            [&failures](const ServerErrorReport &report) { failures.insert(report.address, report.kind); }));
        m_watch->surveyed(failures);
        return snapshot;
    }
    // The status reads of this unit the stand-in sudo ran so far.
    int statusReads(const QString &unit) const {
        return int(m_host->sudoCalls().count(
            {QStringLiteral("-S"), QStringLiteral("systemctl"), QStringLiteral("status"), QStringLiteral("--"), unit}));
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host, QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
        awaitTask(testStore().init());
        qRegisterMetaType<ServiceChange>();
    }
    void init() {
        if (!m_host)
            return;
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("inactive"));
        m_host->setSystemctlDelay({});
        m_watch = std::make_unique<ServiceWatch>(testStore(), watchLimits());
    }
    void cleanup() {
        m_watch.reset();
        if (m_host)
            m_host->signalWatchers(SIGKILL); // a watcher stopped by a test is not left behind
    }

    void backoff_doublesUpToAMinuteWithJitter_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        QTest::newRow("first") << 1 << 1;
        QTest::newRow("second") << 2 << 2;
        QTest::newRow("third") << 3 << 4;
        QTest::newRow("sixth") << 6 << 32;
        QTest::newRow("seventh: a minute at most") << 7 << 60;
        QTest::newRow("fortieth") << 40 << 60;
    }
    void backoff_doublesUpToAMinuteWithJitter() {
        QFETCH(int, failures);
        QFETCH(int, seconds);
        for (int draw = 0; draw < 50; ++draw) {
            const auto wait = ServiceWatch::backoff(failures);
            QVERIFY2(wait >= std::chrono::milliseconds(seconds * 800) &&
                         wait <= std::chrono::milliseconds(seconds * 1200),
                     qPrintable(QString::number(wait.count())));
        }
    }

    // The survey logs in once per server; the watch keeps those connections, and a unit stopped and started
    // on the server is read again and told, with no login more.
    void changes_comeWithoutANewLogin() {
        storeServers(
            {{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}, {QStringLiteral("127.0.0.2"), port(), {"web"}}});
        const int loginsBefore = logins();
        surveyWatched();
        QCOMPARE(logins() - loginsBefore, 2);
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")) &&
                    m_watch->isConnected(QStringLiteral("127.0.0.2")));
        QSignalSpy changes(m_watch.get(), &ServiceWatch::changed);
        QSignalSpy reads(m_watch.get(), &ServiceWatch::serviceRead);

        QElapsedTimer clock;
        clock.start();
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 10000);
        qInfo("a stop showed after %lld ms", clock.elapsed());
        QSet<QString> servers;
        for (const QList<QVariant> &signal : std::as_const(changes)) {
            const auto change = signal.at(0).value<ServiceChange>();
            QCOMPARE(change.serviceName, QStringLiteral("web"));
            QCOMPARE(change.from, ServiceState::Active);
            QCOMPARE(change.to, ServiceState::Inactive);
            servers.insert(change.serverIp);
        }
        QCOMPARE(servers, (QSet<QString>{"127.0.0.1", "127.0.0.2"}));
        // Only the unit that changed was read, with the survey's own status query.
        for (const QList<QVariant> &signal : std::as_const(reads))
            QCOMPARE(signal.at(0).value<StatusReading>().serviceName, QStringLiteral("web"));

        m_host->setUnit(QStringLiteral("web"), QStringLiteral("failed"));
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 4, 10000);
        QCOMPARE(changes.last().at(0).value<ServiceChange>().to, ServiceState::Failed);
        QCOMPARE(logins() - loginsBefore, 2);
    }

    // A watched server whose PID 1 (the test host's stands in for systemd) has not run since the watcher
    // last looked is not asked about its units, but with the watcher's sign of life; once a unit changes,
    // PID 1 runs, and the watcher asks within a second.
    void idleServer_isAskedOnlyWithSignsOfLife() {
        SshLimits limits = watchLimits();
        limits.watchSilence = 30s; // a sign of life every 10 s
        m_watch = std::make_unique<ServiceWatch>(testStore(), limits);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        const int looksBefore = m_host->watcherLooks();
        QTest::qWait(4000);
        const int looks = m_host->watcherLooks() - looksBefore;
        QVERIFY2(looks <= 1, qPrintable(QString::number(looks)));
        QSignalSpy changes(m_watch.get(), &ServiceWatch::changed);
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 5000);
    }

    // A later survey reads the servers the watch keeps over their connections: no login, and what it
    // reads is what the servers say now.
    void laterSurvey_readsOverTheKeptConnections() {
        storeServers(
            {{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}, {QStringLiteral("127.0.0.2"), port(), {"db"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")) &&
                    m_watch->isConnected(QStringLiteral("127.0.0.2")));
        const int loginsBefore = logins();
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("failed"));
        const QList<ServerStatus> snapshot = surveyWatched();
        QCOMPARE(logins(), loginsBefore);
        QCOMPARE(snapshot.size(), 2);
        QCOMPARE(snapshot.at(0).services.at(0).state, ServiceState::Active);
        QCOMPARE(snapshot.at(0).services.at(1).state, ServiceState::Failed);
        QCOMPARE(snapshot.at(1).services.at(0).state, ServiceState::Failed);
        QVERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")) && m_watch->isConnected(QStringLiteral("127.0.0.2")));
    }

    // A survey that reads a unit stopped before the watcher looked, and an operation that starts it again at
    // once: the watcher saw it active all along and says nothing, so the operation's read on the kept
    // connection is the one that shows it started, and the watch tells both changes.
    void changeTheWatcherMissed_isToldFromTheOperationsRead() {
        SshLimits limits = watchLimits();
        limits.watchSilence = 30s; // the stopped watcher is not yet judged silent
        m_watch = std::make_unique<ServiceWatch>(testStore(), limits);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        QSignalSpy changes(m_watch.get(), &ServiceWatch::changed);
        const int loginsBefore = logins();
        m_host->signalWatchers(SIGSTOP);
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QCOMPARE(surveyWatched().first().services.first().state, ServiceState::Inactive);
        CheckServicesState checker(testStore(), watchLimits());
        checker.setWatch(m_watch.get());
        const ServiceVerdicts::Verdict restarted = awaitTask(checker.statusStartStopService(
            QStringLiteral("127.0.0.1"), QStringLiteral("web"), QStringLiteral("restart")));
        m_host->signalWatchers(SIGCONT);
        QCOMPARE(restarted.state, ServiceState::Active);
        QCOMPARE(changes.size(), 2);
        const auto stopped = changes.at(0).at(0).value<ServiceChange>();
        const auto started = changes.at(1).at(0).value<ServiceChange>();
        QCOMPARE(std::pair(stopped.from, stopped.to), std::pair(ServiceState::Active, ServiceState::Inactive));
        QCOMPARE(std::pair(started.from, started.to), std::pair(ServiceState::Inactive, ServiceState::Active));
        QCOMPARE(started.serviceName, QStringLiteral("web"));
        QCOMPARE(logins(), loginsBefore);
        QVERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
    }

    // A read whose sudo was disturbed (its input cut before the password came) says "refused by sudo" where
    // sudo ran a moment before: it is read again before it counts, so it is no change, whether the watcher
    // or a survey made the read; the change that came with it is told once, as what it was.
    void disturbedRead_isNoChange() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        QSignalSpy changes(m_watch.get(), &ServiceWatch::changed);
        QSignalSpy reads(m_watch.get(), &ServiceWatch::serviceRead);
        const int webReads = statusReads(QStringLiteral("web"));
        m_host->disturbNextSudo();
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 10000);
        const auto change = changes.first().at(0).value<ServiceChange>();
        QCOMPARE(change.serviceName, QStringLiteral("web"));
        QCOMPARE(change.from, ServiceState::Active);
        QCOMPARE(change.to, ServiceState::Inactive);
        QCOMPARE(statusReads(QStringLiteral("web")) - webReads, 2); // the disturbed read, and the one after it
        QVERIFY(m_watch->lastChanged(QStringLiteral("127.0.0.1"), QStringLiteral("web")).isValid());
        QVERIFY(nothingHappensWithin(2s, [&] { return changes.size() > 1; }));

        const int loginsBefore = logins();
        m_host->disturbNextSudo();
        const QList<ServerStatus> snapshot = surveyWatched();
        QCOMPARE(logins(), loginsBefore);
        QCOMPARE(snapshot.at(0).services.at(0).state, ServiceState::Inactive);
        QCOMPARE(snapshot.at(0).services.at(1).state, ServiceState::Inactive);
        QVERIFY(nothingHappensWithin(2s, [&] { return changes.size() > 1; }));
        for (const QList<QVariant> &read : std::as_const(reads))
            QVERIFY(read.at(1).value<ServiceVerdicts::Verdict>().state != ServiceState::SudoRefused);
        QVERIFY(!m_watch->lastChanged(QStringLiteral("127.0.0.1"), QStringLiteral("db")).isValid());
    }

    // A status read on a kept connection that outlasts its time limit (a busy server; the limit here is longer
    // than the silence) says nothing known: no change, and the connection, whose watcher said that it lives
    // all along, is not lost.
    void slowRead_isNoChangeAndNoLoss() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        QSignalSpy changes(m_watch.get(), &ServiceWatch::changed);
        QSignalSpy lost(m_watch.get(), &ServiceWatch::serverLost);
        const int webReads = statusReads(QStringLiteral("web"));
        m_host->setSystemctlDelay(QStringLiteral("7"));
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(statusReads(QStringLiteral("web")), webReads + 1, 5000);
        QVERIFY(nothingHappensWithin(watchLimits().commandTimeout + 2s,
                                     [&] { return !lost.isEmpty() || !changes.isEmpty(); }));
        QVERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        // A survey whose read over the kept connection runs out of time, too, shows web as last read.
        const QList<ServerStatus> surveyed = surveyWatched();
        QCOMPARE(surveyed.size(), 1);
        QCOMPARE(surveyed.first().services.size(), 1);
        QCOMPARE(surveyed.first().services.first().state, ServiceState::Active);
        QVERIFY(changes.isEmpty());
        m_host->setSystemctlDelay({});
    }

    // A watcher that ends on the server (a crash, a reboot) loses its server once; the watch logs in again
    // after a second or so and reads every service.
    void lostConnection_isToldOnceAndComesBack() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        QSignalSpy lost(m_watch.get(), &ServiceWatch::serverLost);
        QSignalSpy reached(m_watch.get(), &ServiceWatch::serverReached);
        const int loginsBefore = logins();
        m_host->signalWatchers(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QCOMPARE(lost.first().at(0).value<ServerErrorReport>().kind, FailureKind::LostConnection);
        QTRY_COMPARE_WITH_TIMEOUT(reached.size(), 1, 10000);
        const auto back = reached.first().at(0).value<ServerStatus>();
        QCOMPARE(back.services.size(), 2);
        QCOMPARE(back.services.at(0).state, ServiceState::Active);
        QCOMPARE(back.services.at(1).state, ServiceState::Inactive);
        // How each boots comes with the watch's own read, as with the survey's.
        QCOMPARE(back.services.at(0).bootState, (BootState{UnitFileState::Enabled, UnitPreset::Enabled}));
        QCOMPARE(back.services.at(1).bootState, (BootState{UnitFileState::Disabled, UnitPreset::Enabled}));
        QCOMPARE(logins() - loginsBefore, 1);
        QCOMPARE(lost.size(), 1);
    }

    // A watcher that stops answering (a paused server) is lost once nothing came for the silence.
    void silentServer_isLost() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        QSignalSpy lost(m_watch.get(), &ServiceWatch::serverLost);
        QElapsedTimer clock;
        clock.start();
        m_host->signalWatchers(SIGSTOP);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 15000);
        QVERIFY(clock.elapsed() >= 2000); // not before the silence is over
        QCOMPARE(lost.first().at(0).value<ServerErrorReport>().kind, FailureKind::LostConnection);
    }

    // A server that refuses the login while it is watched is told once and not asked again: retrying a
    // wrong password could lock the account. A server the survey saw refuse it is not asked at all.
    void refusedLogin_waitsForTheNextSurvey() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}},
                      {QStringLiteral("127.0.0.2"), port(), {"web"}, QStringLiteral("wrong")}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")));
        QCOMPARE(m_watch->watchedServers(), QStringList{"127.0.0.1"});
        awaitTask(testStore().updateServerList(QStringLiteral("127.0.0.1"), port(), SshTestHost::kUser,
                                               QStringLiteral("changed meanwhile")));
        QSignalSpy lost(m_watch.get(), &ServiceWatch::serverLost);
        const int refusedBefore = refusedLogins();
        m_host->signalWatchers(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(refusedLogins() - refusedBefore, 1, 10000);
        QVERIFY(nothingHappensWithin(4s, [&] { return refusedLogins() - refusedBefore > 1; }));
        QCOMPARE(lost.size(), 1); // lost once; the refusal that followed is not told again
        QVERIFY(m_watch->watchedServers().isEmpty());
    }

    // sshd runs every command through the login shell of the user: under tcsh and csh, which take no script
    // of several lines within quotes, the survey reads each unit (a name with a backslash and an "@" too)
    // and the watch starts and tells a change, as under sh. A host of its own, with a user of that shell.
    void loginShell_cshFamily_surveyAndWatchWork_data() {
        QTest::addColumn<QString>("shell");
        QTest::newRow("tcsh") << "/usr/bin/tcsh";
        QTest::newRow("csh") << "/usr/bin/bsd-csh";
    }
    void loginShell_cshFamily_surveyAndWatchWork() {
        QFETCH(QString, shell);
        if (!QFile::exists(shell))
            QSKIP(qPrintable(shell + QStringLiteral(" is missing (tools/setup.sh --tests installs tcsh and csh)")));
        const QString user = QStringLiteral("velkora-") + QLatin1String(QTest::currentDataTag());
        SshTestHost host;
        host.addUser(user, shell);
        const QString error = host.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString escaped = QStringLiteral("app\\x2dtwo@1");
        host.setUnit(QStringLiteral("web"), QStringLiteral("active"));
        host.setUnit(escaped, QStringLiteral("failed"));
        const QStringList printShell{QStringLiteral("printenv"), QStringLiteral("SHELL")};
        const QByteArray loginShell = awaitTask([&]() -> QCoro::Task<QByteArray> {
            SshCommandChannel channel(watchLimits());
            co_await channel.open(QStringLiteral("127.0.0.1"), host.port(), user, SshTestHost::kPassword);
            const QByteArray said = co_await channel.runCommand(printShell, {});
            co_await channel.close();
            co_return said;
        }());
        QCOMPARE(loginShell, shell.toUtf8() + '\n');

        storeServers({{QStringLiteral("127.0.0.1"),
                       QString::number(host.port()),
                       {"web", escaped},
                       SshTestHost::kPassword,
                       user}});
        const QList<ServerStatus> snapshot = surveyWatched();
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot.at(0).state, ServerState::Online);
        QCOMPARE(snapshot.at(0).services.size(), 2);
        QCOMPARE(snapshot.at(0).services.at(0).state, ServiceState::Active);
        QCOMPARE(snapshot.at(0).services.at(1).state, ServiceState::Failed);
        QVERIFY(host.systemctlCalls().contains(QStringList{"status", "--", escaped}));
        QTRY_VERIFY_WITH_TIMEOUT(m_watch->isConnected(QStringLiteral("127.0.0.1")), 10000);
        QSignalSpy changes(m_watch.get(), &ServiceWatch::changed);
        host.setUnit(escaped, QStringLiteral("active"));
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 10000);
        const auto change = changes.first().at(0).value<ServiceChange>();
        QCOMPARE(change.serviceName, escaped);
        QCOMPARE(change.to, ServiceState::Active);
        m_watch.reset(); // its connections close before their host stops
    }

    // Off, every kept connection closes: the watchers on the server end.
    void turnedOff_closesItsConnections() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}, {QStringLiteral("127.0.0.2"), port(), {"db"}}});
        surveyWatched();
        QTRY_VERIFY(m_watch->isConnected(QStringLiteral("127.0.0.1")) &&
                    m_watch->isConnected(QStringLiteral("127.0.0.2")));
        QTRY_COMPARE(m_host->watcherCount(), 2);
        m_watch->setOn(false);
        QVERIFY(m_watch->watchedServers().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_host->watcherCount(), 0, 10000);
    }
};

VELKORA_TEST_MAIN(TestServiceWatch, QCoreApplication)
#include "tst_ServiceWatch.moc"
