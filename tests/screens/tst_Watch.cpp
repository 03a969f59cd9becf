#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "ExpectNothing.h"
#include "NotificationRecorder.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListModel.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "ui/ElidedButton.h"
#include "ui/IconButton.h"
#include "ui/Navigator.h"

#include <QAccessible>
#include <QApplication>
#include <QTableWidget>
#include <csignal>
#include <deque>

using namespace std::chrono_literals;

// Keeping watch, seen through the window: the toggle beside refresh is remembered as the preference
// "watch"; with it on, a tile follows its unit by itself, says when it changed, the history lists the
// change, the desktop gets one notification per burst, and a server whose connection is lost shows
// offline with its reason until it is back.
class TestWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    std::unique_ptr<AppUnderTest> m_app;
    NotificationRecorder m_notifications;

    QString port() const { return QString::number(m_host->port()); }
    IconButton *watchButton() const {
        return m_app->top<HomePage>()->findChild<IconButton *>(QStringLiteral("watchButton"));
    }
    std::optional<QString> storedWatch() const {
        return DataBaseTestAccess::prefs(testStore()).string(DataBase::watch);
    }
    int logins() const {
        const QString log = m_host->log();
        return int(log.count(QStringLiteral("Accepted password for ")) +
                   log.count(QStringLiteral("Accepted publickey for ")));
    }
    const std::deque<ServiceChange> &history() const { return m_app->window()->fleetWatch()->history().changes(); }
    // A return to the home screen: the refresh button builds it anew, and its survey runs.
    ServiceListTitle *returnHome() {
        AppUnderTest::click(m_app->top<HomePage>(), "refreshButton");
        return m_app->surveyedHomeList();
    }
    QStringList notifications() { return m_notifications.received(); }
    // Opens the window with the watch as stored; its survey hands the servers over to the watch.
    ServiceListTitle *openWatched() {
        m_app = std::make_unique<AppUnderTest>();
        return m_app->surveyedHomeList();
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host, QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
        awaitTask(testStore().init());
        const QString error = m_notifications.start(QStringLiteral(NOTIFICATION_RECORDER));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void init() {
        if (!m_host)
            return;
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("inactive"));
    }
    void cleanup() {
        m_app.reset();
        if (m_host)
            m_host->signalWatchers(SIGKILL); // a watcher stopped by a test is not left behind
    }

    // Off until the operator turns it on; a store that never had it keeps no "watch" at all.
    void toggle_isOffByDefaultAndRemembered() {
        storeServers({});
        DataBaseTestAccess::prefs(testStore()).clear();
        m_app = std::make_unique<AppUnderTest>();
        QVERIFY(watchButton()->isCheckable());
        QVERIFY(!watchButton()->isChecked());
        QVERIFY(watchButton()->accessibleName().contains(QStringLiteral("watch"), Qt::CaseInsensitive));
        QVERIFY(!watchButton()->toolTip().isEmpty());
        QCOMPARE(storedWatch(), std::nullopt);

        QTest::mouseClick(watchButton(), Qt::LeftButton);
        QVERIFY(watchButton()->isChecked());
        QCOMPARE(storedWatch(), QStringLiteral("on"));
        m_app = std::make_unique<AppUnderTest>(); // a new run
        QVERIFY(watchButton()->isChecked());
        QVERIFY(m_app->window()->fleetWatch()->isOn());
        QTest::keyClick(watchButton(), Qt::Key_Space); // by keyboard too
        QVERIFY(!watchButton()->isChecked());
        QCOMPARE(storedWatch(), QStringLiteral("off"));

        // A wipe removes the choice with everything else: the watch stops.
        QTest::mouseClick(watchButton(), Qt::LeftButton);
        awaitTask(testStore().clearDatabase());
        QVERIFY(!m_app->window()->fleetWatch()->isOn());
        QVERIFY(!watchButton()->isChecked());
        QCOMPARE(storedWatch(), std::nullopt);
    }

    // The survey's own connection is kept: a unit stopped on the server shows on its tile without a new
    // login, the tile says when it changed, and the history lists the change.
    void tile_followsItsUnitByItself() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}});
        testStore().setWatching(true);
        const int loginsBefore = logins();
        ServiceListTitle *list = openWatched();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(1), 15000);
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "), 10000);
        QVERIFY2(list->tile(0, 0)->toolTip().startsWith(QStringLiteral("Changed at ")),
                 qPrintable(list->tile(0, 0)->toolTip()));
        QCOMPARE(list->tile(0, 1)->toolTip(), QString()); // db did not change
        QCOMPARE(logins() - loginsBefore, 1);

        AppUnderTest::click(m_app->top<HomePage>(), "watchHistoryButton");
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("change history"));
        auto *table = m_app->navigator()->top()->findChild<QTableWidget *>(QStringLiteral("changeHistoryTable"));
        QVERIFY(table);
        QVERIFY(table->rowCount() >= 1);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("web"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("active \u2192 inactive"));
        // A change while the history is open comes in at the top.
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("active"));
        QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 2)->text(), QStringLiteral("db"), 10000);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("inactive \u2192 active"));
    }

    // One notification per burst: a single change names itself; changes that come together are counted.
    void notifications_onePerBurst() {
        storeServers(
            {{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}, {QStringLiteral("127.0.0.2"), port(), {"db"}}});
        testStore().setWatching(true);
        openWatched();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(2), 15000);
        const qsizetype before = notifications().size();
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), before + 1, 10000);
        QCOMPARE(notifications().last(), QStringLiteral("web stopped on 127.0.0.1\t"));
        // db runs on both servers: both change within the burst.
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("failed"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), before + 2, 10000);
        QVERIFY2(notifications().last().startsWith(QStringLiteral("2 services changed on 2 servers\t")),
                 qPrintable(notifications().last()));
        QVERIFY(notifications().last().contains(QStringLiteral("db failed on 127.0.0.2")));
        QVERIFY(nothingHappensWithin(3s, [&] { return notifications().size() > before + 2; }));
    }

    // A change is seen once, alike in the tile, the history and the notification; a read whose sudo was
    // disturbed (its input cut before the password came) changes nothing anywhere, whether the watcher or
    // the survey of a return home made it.
    void change_isSeenOnceAndADisturbedReadNowhere() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}});
        testStore().setWatching(true);
        ServiceListTitle *list = openWatched();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(1), 15000);
        const qsizetype notified = notifications().size();
        m_host->disturbNextSudo();
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), notified + 1, 10000);
        QCOMPARE(notifications().last(), QStringLiteral("web stopped on 127.0.0.1\t"));
        QCOMPARE(history().size(), std::size_t(1));
        QCOMPARE(history().back().from, ServiceState::Active);
        QCOMPARE(history().back().to, ServiceState::Inactive);
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "));
        const QDateTime changedAt = history().back().at;
        QCOMPARE(list->model()
                     ->data(list->model()->serviceIndex(QStringLiteral("127.0.0.1"), QStringLiteral("web")),
                            ServiceListModel::LastChangedRole)
                     .toDateTime(),
                 changedAt);
        QCOMPARE(list->tile(0, 1)->toolTip(), QString());

        const int loginsBefore = logins();
        m_host->disturbNextSudo();
        list = returnHome();
        QCOMPARE(logins(), loginsBefore);
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "));
        QCOMPARE(list->tile(0, 1)->actionButton()->text(), QStringLiteral("   _Start_   "));
        QVERIFY2(list->tile(0, 0)->toolTip().startsWith(QStringLiteral("Changed at ")),
                 qPrintable(list->tile(0, 0)->toolTip())); // the watch's record outlives the screen
        QCOMPARE(list->tile(0, 1)->toolTip(), QString());
        QVERIFY(nothingHappensWithin(3s, [&] { return notifications().size() > notified + 1; }));
        QCOMPARE(history().size(), std::size_t(1));
    }

    // With the watch on, a day's returns to the home screen read every watched server over the connection
    // the watch keeps: no login after the first survey, and each return shows what the servers say then.
    void returnsHome_logInNoMoreAndShowTheServersNow() {
        storeServers(
            {{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}, {QStringLiteral("127.0.0.2"), port(), {"db"}}});
        testStore().setWatching(true);
        ServiceListTitle *list = openWatched();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(2), 15000);
        const int loginsBefore = logins();
        constexpr int kReturns = 50;
        for (int i = 1; i <= kReturns; ++i) {
            // Every fifth return finds db stopped or started since the last.
            const bool dbRuns = (i / 5) % 2 == 1;
            if (i % 5 == 0)
                m_host->setUnit(QStringLiteral("db"), dbRuns ? QStringLiteral("active") : QStringLiteral("inactive"));
            list = returnHome();
            const QString dbButton = dbRuns ? QStringLiteral("   _Stop_    ") : QStringLiteral("   _Start_   ");
            QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
            QCOMPARE(list->tile(0, 1)->actionButton()->text(), dbButton);
            QCOMPARE(list->tile(1, 0)->actionButton()->text(), dbButton);
        }
        QCOMPARE(logins(), loginsBefore);
        QVERIFY(m_app->watchesConnected(2));
    }

    // A server whose watcher ends shows offline with its reason, then comes back by itself.
    void lostServer_showsOfflineThenComesBack() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        testStore().setWatching(true);
        ServiceListTitle *list = openWatched();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(1), 15000);
        m_host->signalWatchers(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(list->header(0)->text().endsWith(QStringLiteral(" \u2014 lost connection")), 10000);
        QVERIFY(list->tile(0, 0)->offlineLayer()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(list->header(0)->text(), QStringLiteral("127.0.0.1"), 15000);
        QVERIFY(!list->tile(0, 0)->offlineLayer()->isVisible());
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
    }
};

VELKORA_TEST_MAIN(TestWatch, QApplication)
#include "tst_Watch.moc"
