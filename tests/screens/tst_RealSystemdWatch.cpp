#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "NotificationRecorder.h"
#include "StartHost.h"
#include "SystemdTestHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/DesktopNotifier.h"
#include "fleet/ServiceListModel.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "ui/ElidedButton.h"
#include "ui/FilledButton.h"
#include "ui/IconButton.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>

// Keeping watch on the real systemd test host: units changed inside the host, by its own systemctl,
// show on their tiles by themselves over the connection the survey logged in with; a host whose
// connection is cut or that stops answering shows offline, then comes back by itself. Failed units that
// nobody registered show as "not watched", after a survey and by themselves while the watch is on.
class TestRealSystemdWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemdTestHost> m_host;
    std::unique_ptr<AppUnderTest> m_app;
    NotificationRecorder m_notifications;

    void inHost(const QString &shellCommand) {
        int exitCode = -1;
        const QString output = m_host->hostExec({QStringLiteral("sh"), QStringLiteral("-c"), shellCommand}, &exitCode);
        if (exitCode != 0)
            qWarning("in the host, `%s` ended with %d: %s", qPrintable(shellCommand), exitCode, qPrintable(output));
    }
    // The sudo user's server with these services, watched: the window once the watch has every server
    // connected.
    ServiceListTitle *openWatched(const QStringList &services) {
        storeServers({{m_host->address(), QString::number(m_host->port()), services, SystemdTestHost::kSudoPassword,
                       SystemdTestHost::kSudoUser}});
        testStore().setWatching(true);
        m_app = std::make_unique<AppUnderTest>();
        ServiceListTitle *list = m_app->surveyedHomeList();
        if (!QTest::qWaitFor([this] { return m_app->watchesConnected(1); }, 30000))
            qWarning("the watch did not connect");
        return list;
    }
    QString header(ServiceListTitle *list) const { return list->header(0)->text(); }
    // The sudo user's server with these services, not watched: the window once its survey has ended.
    ServiceListTitle *openSurveyed(const QStringList &services, const IgnoreRules &rules = IgnoreRules::defaults()) {
        storeServers({{m_host->address(), QString::number(m_host->port()), services, SystemdTestHost::kSudoPassword,
                       SystemdTestHost::kSudoUser}});
        testStore().setWatching(false);
        testStore().setIgnoreRules(rules);
        m_app = std::make_unique<AppUnderTest>();
        return m_app->surveyedHomeList();
    }
    // The names of the server's tiles that are not watched, in their order.
    static QStringList notWatched(ServiceListTitle *list) {
        QStringList names;
        const QModelIndex server = list->shownModel()->index(0, 0);
        for (int row = 0; row < list->shownModel()->rowCount(server); ++row) {
            const QModelIndex unit = list->shownModel()->index(row, 0, server);
            if (unit.data(ServiceListModel::DiscoveredRole).toBool())
                names.append(unit.data(ServiceListModel::ServiceNameRole).toString());
        }
        return names;
    }
    QPushButton *summaryButton(const char *name) const {
        return m_app->navigator()->top()->findChild<QPushButton *>(QLatin1String(name));
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        const QString error = m_notifications.start(QStringLiteral(NOTIFICATION_RECORDER));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        awaitTask(testStore().init());
    }
    void init() { m_host->restoreBootStates(); }
    void cleanup() {
        m_app.reset();
        QVERIFY(m_host->setPaused(false).isEmpty());
    }
    void cleanupTestCase() { m_host.reset(); }

    // velk-fail fails at boot and velk-failstart when started; neither is among the server's services: a
    // survey shows both as not watched failed tiles after the watched one, in the summary's own figure and
    // under "problems only". "Watch" stores the unit, and the next survey reads it as a watched unit.
    void survey_showsFailedUnitsNobodyWatches() {
        inHost(QStringLiteral("systemctl start velk-failstart; true"));
        ServiceListTitle *list = openSurveyed({QStringLiteral("velk-ok")});
        QCOMPARE(notWatched(list),
                 (QStringList{QStringLiteral("velk-fail.service"), QStringLiteral("velk-failstart.service")}));
        ServiceTile *tile = list->tile(0, 2);
        QCOMPARE(tile->actionButton()->text(), QStringLiteral("   _Watch_   "));
        QVERIFY2(tile->toolTip().contains(QStringLiteral("failed (failed)")), qPrintable(tile->toolTip()));
        // Its details show its line as systemd listed it, until its status is read.
        QTest::mouseClick(tile->nameLabel(), Qt::LeftButton);
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("service details"));
        const QString details =
            m_app->navigator()->top()->findChild<QPlainTextEdit *>(QStringLiteral("statusTextEdit"))->toPlainText();
        QVERIFY2(details.startsWith(QStringLiteral("velk-failstart.service loaded failed failed Velkora reference")),
                 qPrintable(details));
        m_app->navigator()->pop();
        QPushButton *figure = summaryButton("unitsNotWatchedButton");
        QVERIFY(figure->isVisible());
        QCOMPARE(figure->text(), QStringLiteral("2 failed, not watched"));
        QCOMPARE(summaryButton("servicesFailedButton")->text(), QStringLiteral("0 failed"));
        AppUnderTest::click(m_app->navigator()->top(), "problemsOnlyButton");
        QTRY_COMPARE_WITH_TIMEOUT(list->shownModel()->rowCount(list->shownModel()->index(0, 0)), 2, 2000);
        QCOMPARE(notWatched(list).size(), 2);

        QTest::mouseClick(list->tile(0, 1)->actionButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            awaitTask(testStore().serverRecords()).value(0).services.contains(QStringLiteral("velk-failstart.service")),
            5000);
        QCOMPARE(awaitTask(testStore().serverRecords()).value(0).services,
                 (QStringList{QStringLiteral("velk-ok"), QStringLiteral("velk-failstart.service")}));
        m_app.reset();
        m_app = std::make_unique<AppUnderTest>();
        list = m_app->surveyedHomeList();
        QCOMPARE(notWatched(list), QStringList{QStringLiteral("velk-fail.service")});
        QCOMPARE(list->tile(0, 1)->actionButton()->text(), QStringLiteral(u" \u00d7 _Start_   "));
    }

    // With the watch on, a unit nobody registered that fails inside the host shows by itself within 2 s,
    // and the desktop is told once, naming it, when the notifier's burst of two seconds ends; no new login.
    void watch_showsAUnitNobodyWatchesFailing() {
        ServiceListTitle *list = openWatched({QStringLiteral("velk-ok")});
        QCOMPARE(notWatched(list), QStringList{QStringLiteral("velk-fail.service")});
        const QString cursor = m_host->sshdJournalCursor();
        const qsizetype notified = m_notifications.received().size();
        inHost(QStringLiteral("systemctl start velk-failstart; true"));
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(
            notWatched(list),
            (QStringList{QStringLiteral("velk-fail.service"), QStringLiteral("velk-failstart.service")}), 2000);
        qInfo("shown %lld ms after the unit failed", qlonglong(clock.elapsed()));
        const auto told = std::chrono::milliseconds(2000) + DesktopNotifier::kBurst;
        QTRY_COMPARE_WITH_TIMEOUT(m_notifications.received().size(), notified + 1,
                                  qMax(qint64(1), qint64(told.count()) - clock.elapsed()));
        qInfo("told %lld ms after the unit failed", qlonglong(clock.elapsed()));
        QVERIFY2(m_notifications.received().last().startsWith(QStringLiteral("velk-failstart.service failed on ") +
                                                              m_host->address()),
                 qPrintable(m_notifications.received().last()));
        QCOMPARE(summaryButton("unitsNotWatchedButton")->text(), QStringLiteral("2 failed, not watched"));
        const QString journal = m_host->sshdJournalSince(cursor);
        QVERIFY2(!journal.contains(QStringLiteral("Accepted ")), qPrintable(journal));
    }

    // An ignore pattern hides what it matches from the next survey on, and "ignore" on a tile adds its
    // name and hides it at once; the preferences keep both.
    void ignoreRules_hideFailedUnits() {
        inHost(QStringLiteral("systemctl start velk-failstart; true"));
        ServiceListTitle *list = openSurveyed({QStringLiteral("velk-ok")}, {{QStringLiteral("velk-failst*")}, true});
        QCOMPARE(notWatched(list), QStringList{QStringLiteral("velk-fail.service")});
        QTest::mouseClick(list->tile(0, 1)->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(notWatched(list), QStringList(), 2000);
        QCOMPARE(testStore().ignoreRules().patterns,
                 (QStringList{QStringLiteral("velk-failst*"), QStringLiteral("velk-fail.service")}));
        QVERIFY(!summaryButton("unitsNotWatchedButton")->isVisible());
    }

    // Each change made inside the host reaches its tile and the desktop, with no login in sshd's journal
    // meanwhile. How long each took is printed: the benchmark holds the figures.
    void tile_followsUnitsChangedInsideTheHost() {
        ServiceListTitle *list = openWatched({QStringLiteral("velk-ok"), QStringLiteral("velk-fail")});
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
        const QString cursor = m_host->sshdJournalCursor();
        struct Step {
            const char *command;
            int tile;
            QString button;
            QString notification;
        };
        const QString on = QStringLiteral(" on ") + m_host->address() + u'\t';
        const QList<Step> steps{
            {"systemctl stop velk-ok", 0, QStringLiteral("   _Start_   "), QStringLiteral("velk-ok stopped") + on},
            {"systemctl start velk-ok", 0, QStringLiteral("   _Stop_    "), QStringLiteral("velk-ok started") + on},
            // Mended for a moment, the failed unit runs, and fails again with its /bin/false.
            {"mkdir -p /run/systemd/system/velk-fail.service.d && printf "
             "'[Service]\\nExecStart=\\nExecStart=/bin/sleep "
             "infinity\\n' > /run/systemd/system/velk-fail.service.d/fixed.conf && systemctl daemon-reload && "
             "systemctl restart velk-fail",
             1, QStringLiteral("   _Stop_    "), QStringLiteral("velk-fail started") + on},
            {"rm -r /run/systemd/system/velk-fail.service.d && systemctl daemon-reload && systemctl restart velk-fail",
             1, QStringLiteral(u" \u00d7 _Start_   "), QStringLiteral("velk-fail failed") + on},
        };
        for (const Step &step : steps) {
            const qsizetype notified = m_notifications.received().size();
            QElapsedTimer clock;
            clock.start();
            inHost(QLatin1String(step.command));
            const qint64 commandMs = clock.elapsed();
            QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, step.tile)->actionButton()->text(), step.button, 10000);
            qInfo("%s: on the tile %lld ms after the command began, which took %lld ms", step.command,
                  qlonglong(clock.elapsed()), qlonglong(commandMs));
            QTRY_COMPARE_WITH_TIMEOUT(m_notifications.received().size(), notified + 1, 10000);
            QCOMPARE(m_notifications.received().last(), step.notification);
        }
        // The failed unit's tooltip: systemd's Active line, then when the watch saw it change.
        QVERIFY2(list->tile(0, 1)->toolTip().contains(QStringLiteral("\nChanged at ")),
                 qPrintable(list->tile(0, 1)->toolTip()));
        const QString journal = m_host->sshdJournalSince(cursor);
        QVERIFY2(!journal.contains(QStringLiteral("Accepted ")), qPrintable(journal));
    }

    // sshd restarted as a package upgrade restarts it: the sessions it already serves go on, and so does
    // the watch, with no new login.
    void sshdRestart_keepsTheWatch() {
        ServiceListTitle *list = openWatched({QStringLiteral("velk-off")});
        const QString cursor = m_host->sshdJournalCursor();
        inHost(QStringLiteral("systemctl restart ssh"));
        inHost(QStringLiteral("systemctl start velk-off"));
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "), 10000);
        QCOMPARE(header(list), m_host->address());
        const QString journal = m_host->sshdJournalSince(cursor);
        QVERIFY2(!journal.contains(QStringLiteral("Accepted ")), qPrintable(journal));
    }

    // The connection cut (its session ended, as a reboot or a network failure ends it), or the host paused
    // so that nothing answers: offline as a lost connection, then back by itself once the host answers
    // again, telling what changed meanwhile.
    void lostHost_showsOfflineThenComesBack_data() {
        QTest::addColumn<bool>("paused");
        QTest::newRow("connection cut") << false;
        QTest::newRow("host paused") << true;
    }
    void lostHost_showsOfflineThenComesBack() {
        QFETCH(bool, paused);
        ServiceListTitle *list = openWatched({QStringLiteral("velk-ok")});
        QElapsedTimer clock;
        clock.start();
        if (paused)
            QVERIFY(m_host->setPaused(true).isEmpty());
        else
            inHost(QStringLiteral("pkill -KILL -u ") + SystemdTestHost::kSudoUser);
        // The watcher says it is alive every few seconds and a silent connection is given up after 25 s.
        QTRY_COMPARE_WITH_TIMEOUT(header(list), m_host->address() + QStringLiteral(" \u2014 lost connection"), 40000);
        qInfo("offline after %lld ms", qlonglong(clock.elapsed()));
        QVERIFY(list->tile(0, 0)->offlineLayer()->isVisible());
        if (paused)
            QVERIFY(m_host->setPaused(false).isEmpty());
        inHost(QStringLiteral("systemctl stop velk-ok"));
        QTRY_COMPARE_WITH_TIMEOUT(header(list), m_host->address(), 90000);
        QVERIFY(!list->tile(0, 0)->offlineLayer()->isVisible());
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(1), 10000);
    }
};

VELKORA_TEST_MAIN(TestRealSystemdWatch, QApplication)
#include "tst_RealSystemdWatch.moc"
