#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "ExpectNothing.h"
#include "NotificationRecorder.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListModel.h"
#include "screens/home/ServiceListTitle.h"
#include "store/DataBase.h"
#include "ui/Navigator.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <sched.h>

using namespace std::chrono_literals;

namespace {

constexpr int kServers = 40;
constexpr int kRounds = 10;
// sshd listens on 16 addresses at most: the servers are shared out among a few test hosts.
constexpr int kServersPerHost = 16;

QString addressOf(int server) {
    return QStringLiteral("127.0.0.%1").arg(server);
}

// The cores the load stays on: this process (every thread), the test hosts' sshd and the busy loops run
// there alone, so that every core the suite uses is busy while the other suites keep the machine's others.
constexpr int kLoadedCores = 4;

// Keeps this process's threads, and what it starts from now on, to at most kLoadedCores of the cores it
// may run on; how many those are, or 0 when they could not be chosen.
int keepToFewCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    cpu_set_t few;
    CPU_ZERO(&few);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < kLoadedCores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &few);
            ++kept;
        }
    }
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        if (sched_setaffinity(thread.toInt(), sizeof few, &few) != 0)
            return 0;
    }
    return kept;
}

} // namespace

// The watch under load: forty watched servers while every core they run on is busy with other work,
// surveys and bulk restarts in a row through the home screen. A kept connection is judged lost by its own
// silence on its worker thread, and a status read that takes long under load is no lost connection: none is
// lost, neither the surveys nor the operations log in (they run on the kept connections), and the desktop
// hears of the real changes alone.
class TestWatchLoad : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<SshTestHost>> m_hosts;
    std::unique_ptr<AppUnderTest> m_app;
    NotificationRecorder m_notifications;
    // This test's own busy loops, ended by their process ids, one per core it keeps to.
    std::vector<std::unique_ptr<QProcess>> m_busy;
    int m_cores = 0;

    int logins() const {
        int count = 0;
        for (const auto &host : m_hosts) {
            const QString log = host->log();
            count += int(log.count(QStringLiteral("Accepted password for ")) +
                         log.count(QStringLiteral("Accepted publickey for ")));
        }
        return count;
    }
    SshTestHost &hostOf(int server) const { return *m_hosts.at(size_t((server - 1) / kServersPerHost)); }
    HomePage *home() const { return m_app->top<HomePage>(); }
    // Every sentence the desktop was told, one per change.
    QStringList toldChanges() {
        QStringList sentences;
        for (const QString &notification : m_notifications.received()) {
            const QString summary = notification.section(u'\t', 0, 0);
            const QString body = notification.section(u'\t', 1);
            // The recorder writes a line feed of the body as "\n".
            sentences += body.isEmpty() ? QStringList{summary} : body.split(QStringLiteral("\\n"));
        }
        return sentences;
    }
    void startBusyLoops() {
        for (int i = 0; i < m_cores; ++i) {
            auto busy = std::make_unique<QProcess>();
            busy->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            QVERIFY(busy->waitForStarted(5000));
            m_busy.push_back(std::move(busy));
        }
    }
    void endBusyLoops() {
        for (const auto &busy : m_busy) {
            busy->kill(); // SIGKILL to its own process id
            busy->waitForFinished(5000);
        }
        m_busy.clear();
    }
    // Restarts every shown service through the selection and the bulk action, and waits for its results.
    QString bulkRestartAll() {
        AppUnderTest::click(home(), "selectAllShownButton");
        AppUnderTest::click(home(), "bulkRestartButton");
        if (m_app->navigator()->routeNames().last() != QLatin1String("bulk confirmation"))
            return QStringLiteral("no confirmation");
        AppUnderTest::click(m_app->navigator()->top(), "confirmBulkButton");
        if (!QTest::qWaitFor(
                [this] { return m_app->navigator()->routeNames().last() == QLatin1String("bulk results"); }, 40000))
            return QStringLiteral("no results");
        QWidget *results = m_app->navigator()->top();
        const QString title = results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text();
        AppUnderTest::click(results, "closeButton");
        return title;
    }

private slots:
    void initTestCase() {
        m_cores = keepToFewCores();
        QVERIFY2(m_cores > 0, "cannot keep the suite to cores of its own");
        for (int first = 1; first <= kServers; first += kServersPerHost) {
            QStringList addresses;
            for (int i = first; i < first + kServersPerHost && i <= kServers; ++i)
                addresses.append(addressOf(i));
            std::unique_ptr<SshTestHost> host;
            VELKORA_START_HOST(host, addresses);
            m_hosts.push_back(std::move(host));
        }
        awaitTask(testStore().init());
        const QString error = m_notifications.start(QStringLiteral(NOTIFICATION_RECORDER));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup() {
        endBusyLoops();
        m_app.reset();
    }

    // Each round returns home (a survey over the kept connections), finds one server's unit stopped on the
    // server, and restarts every server's unit at once: two real changes a round.
    void fortyServers_busyMachine_loseNothingAndLogInNoMore() {
        QList<TestServer> servers;
        for (int i = 1; i <= kServers; ++i) {
            // The stand-in's units are shared by the host's addresses: each server has a unit of its own.
            servers.append({addressOf(i), QString::number(hostOf(i).port()), {QStringLiteral("web%1").arg(i)}});
            hostOf(i).setUnit(QStringLiteral("web%1").arg(i), QStringLiteral("active"));
        }
        storeServers(servers);
        testStore().setWatching(true);
        startBusyLoops();
        m_app = std::make_unique<AppUnderTest>();
        m_app->surveyedHomeList(60s);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(kServers), 30000);
        ServiceWatch &watch = m_app->window()->fleetWatch()->watch();
        QSignalSpy lost(&watch, &ServiceWatch::serverLost);
        const std::deque<ServiceChange> &history = m_app->window()->fleetWatch()->history().changes();
        const auto changesBefore = qsizetype(history.size());
        const qsizetype toldBefore = toldChanges().size();
        const int loginsBefore = logins();

        QStringList expected;
        for (int round = 1; round <= kRounds; ++round) {
            const QString unit = QStringLiteral("web%1").arg(round);
            hostOf(round).setUnit(unit, QStringLiteral("inactive"));
            AppUnderTest::click(home(), "refreshButton");
            ServiceListTitle *list = m_app->surveyedHomeList(60s);
            QCOMPARE(list->model()->service(addressOf(round), unit)->state, ServiceState::Inactive);
            QCOMPARE(bulkRestartAll(), QStringLiteral("Restart: %1 done, 0 failed, 0 not started.").arg(kServers));
            expected << QStringLiteral("%1 stopped on %2").arg(unit, addressOf(round))
                     << QStringLiteral("%1 started on %2").arg(unit, addressOf(round));
        }
        const int operationLogins = logins() - loginsBefore;
        endBusyLoops();
        QStringList reasons;
        for (const QList<QVariant> &signal : std::as_const(lost))
            reasons.append(signal.at(0).value<ServerErrorReport>().message);
        QVERIFY2(lost.isEmpty(), qPrintable(reasons.join(u'\n')));
        QStringList seen;
        for (auto change = history.cbegin() + changesBefore; change != history.cend(); ++change) {
            QVERIFY2(!change->serviceName.isEmpty(), qPrintable(change->serverIp)); // no server offline or back
            seen << QStringLiteral("%1 %2 on %3")
                        .arg(change->serviceName,
                             change->to == ServiceState::Active ? QStringLiteral("started") : QStringLiteral("stopped"),
                             change->serverIp);
        }
        QCOMPARE(seen, expected);
        QTRY_COMPARE_WITH_TIMEOUT(toldChanges().size() - toldBefore, expected.size(), 10000);
        QCOMPARE(toldChanges().mid(toldBefore), expected);
        // The surveys and the restarts ran on the watch's connections.
        QCOMPARE(operationLogins, 0);
    }
};

VELKORA_TEST_MAIN(TestWatchLoad, QApplication)
#include "tst_WatchLoad.moc"
