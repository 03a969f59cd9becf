#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "StartHost.h"
#include "SystemdTestHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/BulkAction.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/tile/BootMark.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTreeWidget>

// The home list's buttons and the details view against real systemd 252 and sudo: one host for the
// whole suite; init() puts its units back into their boot states.
class TestRealSystemdList : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemdTestHost> m_host;
    std::unique_ptr<AppUnderTest> m_app;

    // Goes through sh so that redirections and && work. A failing command only prints a warning
    // and its output is still returned, so callers must check the result they need.
    QString inHost(const QString &shellCommand) {
        int exitCode = -1;
        const QString output = m_host->hostExec({QStringLiteral("sh"), QStringLiteral("-c"), shellCommand}, &exitCode);
        if (exitCode != 0)
            qWarning("in the host, `%s` ended with %d: %s", qPrintable(shellCommand), exitCode, qPrintable(output));
        return output.trimmed();
    }
    // Does not use inHost, because is-active exits with a non-zero code for inactive and failed
    // units and would print a warning for an expected answer.
    QString activeState(const QString &unit) {
        return m_host->hostExec({QStringLiteral("systemctl"), QStringLiteral("is-active"), unit}).trimmed();
    }
    // What an operator does before starting a failed unit again: fix its cause. A runtime drop-in
    // replaces velk-fail's /bin/false until init() takes it away.
    void fixFailedUnit() {
        // The empty ExecStart= clears the unit's own command first; without it systemd would see
        // two commands, which it refuses for a service that is not oneshot. The daemon-reload
        // makes systemd read the new file, and the unit stays failed until something starts it.
        inHost(QStringLiteral("mkdir -p /run/systemd/system/velk-fail.service.d && printf "
                              "'[Service]\\nExecStart=\\nExecStart=/bin/sleep infinity\\n' "
                              "> /run/systemd/system/velk-fail.service.d/fixed.conf && systemctl daemon-reload"));
    }
    // systemd gives 0 when the unit has no main process, so a caller comparing ids must rule out 0
    // first.
    QString mainPid(const QString &unit) { return inHost(QStringLiteral("systemctl show -p MainPID --value ") + unit); }

    // The sudo user's server with these services, and the home list once its survey has ended.
    ServiceListTitle *openList(const QStringList &services) {
        // The records must be stored before the window is created, since its home screen surveys
        // what it finds in the store.
        storeServers({{m_host->address(), QString::number(m_host->port()), services, SystemdTestHost::kSudoPassword,
                       SystemdTestHost::kSudoUser}});
        m_app = std::make_unique<AppUnderTest>();
        return m_app->surveyedHomeList();
    }
    // The host as a fleet: one server per address it listens on, each with its own services.
    ServiceListTitle *openFleet(const QList<QStringList> &servicesPerServer) {
        const QStringList addresses = m_host->addresses();
        QList<TestServer> servers;
        // List i goes to address i, so there may be no more lists than the host has addresses. For
        // example, the second list in a call always belongs to addresses().at(1).
        for (qsizetype i = 0; i < servicesPerServer.size(); ++i)
            servers.append({addresses.at(i), QString::number(m_host->port()), servicesPerServer.at(i),
                            SystemdTestHost::kSudoPassword, SystemdTestHost::kSudoUser});
        storeServers(servers);
        m_app = std::make_unique<AppUnderTest>();
        return m_app->surveyedHomeList();
    }
    // Every start of an instance of velk-at@ adds a line with the instance to /run/velk-at-starts, until
    // the guard returned takes the count away again and stops the instances it names.
    auto countStartsOfVelkAt(const QStringList &instancesToStop) {
        inHost(QStringLiteral("mkdir -p /run/systemd/system/velk-at@.service.d && printf '%s\\n' '[Service]' "
                              "'ExecStartPost=/bin/sh -c \"echo %i >> /run/velk-at-starts\"' "
                              "> /run/systemd/system/velk-at@.service.d/count.conf && systemctl daemon-reload && "
                              "rm -f /run/velk-at-starts"));
        // The caller must keep the guard in a named variable: a discarded one would run at once
        // and remove the counter before the test. Because it runs on leaving the scope, it also
        // cleans up when a failed check returns early.
        return qScopeGuard([this, instancesToStop] {
            inHost(QStringLiteral("rm -rf /run/systemd/system/velk-at@.service.d /run/velk-at-starts; "
                                  "systemctl daemon-reload; systemctl stop ") +
                   instancesToStop.join(u' '));
        });
    }
    int startsOf(const QString &instance) {
        return int(inHost(QStringLiteral("cat /run/velk-at-starts 2>/dev/null || true"))
                       .split(u'\n', Qt::SkipEmptyParts)
                       .count(instance));
    }
    // Chooses every service the search shows, confirms the action at this pace, and gives the results.
    QWidget *runOnEveryShown(const QString &search, const char *actionButton, BulkAction::Pace pace) {
        // Returns null if the confirmation does not open or the results do not arrive within 60
        // seconds, so callers verify the pointer before reading from it.
        auto *home = m_app->top<HomePage>();
        QTest::keyClicks(home->findChild<QLineEdit *>(QStringLiteral("searchLineEdit")), search);
        AppUnderTest::click(home, "selectAllShownButton");
        AppUnderTest::click(home, actionButton);
        if (m_app->navigator()->routeNames().last() != QLatin1String("bulk confirmation"))
            return nullptr;
        // All at once is not clicked, so that pace relies on being the choice the confirmation
        // opens with.
        if (pace == BulkAction::Pace::OneServerAtATime)
            AppUnderTest::click(m_app->navigator()->top(), "oneAtATimeRadioButton");
        AppUnderTest::click(m_app->navigator()->top(), "confirmBulkButton");
        if (!QTest::qWaitFor(
                [this] { return m_app->navigator()->routeNames().last() == QLatin1String("bulk results"); }, 60000))
            return nullptr;
        return m_app->navigator()->top();
    }
    static QString resultsTitle(QWidget *results) {
        return results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text();
    }

    QWidget *openDetails(ServiceListTitle *list, int service) {
        // The name opens the details, while the button on the same tile would start or stop the
        // unit. Null means that another screen is on top.
        QTest::mouseClick(list->tile(0, service)->nameLabel(), Qt::LeftButton);
        if (m_app->navigator()->routeNames().last() != QLatin1String("service details"))
            return nullptr;
        return m_app->navigator()->top();
    }
    static QString shownText(QWidget *details) {
        return details->findChild<QPlainTextEdit *>(QStringLiteral("statusTextEdit"))->toPlainText();
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        awaitTask(testStore().init());
    }
    void cleanupTestCase() { m_host.reset(); }
    void cleanup() { m_app.reset(); }

    void init() {
        if (m_host)
            m_host->restoreBootStates();
    }

    void tileButton_changesTheRealUnit_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QString>("buttonBefore");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("buttonAfter");
        // A failed unit offers Start as a stopped one does, with a multiplication sign in front.
        // The spaces are part of the button's text, and the comparisons are exact.
        const QString failedButton = QString::fromUtf8(" \u00d7 _Start_   ");
        QTest::newRow("failed, cause fixed: start") << "velk-fail" << true << failedButton << "active"
                                                    << "   _Stop_    ";
        // systemd starts it, /bin/false ends at once, and the read a second later finds it failed anew.
        QTest::newRow("failed, cause not fixed: start")
            << "velk-fail" << false << failedButton << "failed" << failedButton;
        QTest::newRow("stopped: start") << "velk-off" << false << "   _Start_   "
                                        << "active"
                                        << "   _Stop_    ";
        QTest::newRow("running: stop") << "velk-ok" << false << "   _Stop_    "
                                       << "inactive"
                                       << "   _Start_   ";
    }
    void tileButton_changesTheRealUnit() {
        QFETCH(QString, unit);
        QFETCH(bool, fixed);
        QFETCH(QString, buttonBefore);
        QFETCH(QString, after);
        QFETCH(QString, buttonAfter);
        ServiceListTitle *list = openList({unit});
        ServiceTile *tile = list->tile(0, 0);
        QCOMPARE(tile->actionButton()->text(), buttonBefore);
        // The cause is fixed only after the survey, so the tile still shows the failure when its
        // button is pressed.
        if (fixed)
            fixFailedUnit();
        QTest::mouseClick(tile->actionButton(), Qt::LeftButton);
        // Checked right after the click, before events are processed again. If the work had not
        // been marked as begun by now, the wait on the next line could pass at once and the old
        // state would be read as the result.
        QVERIFY(list->model()->isWorking(m_host->address(), unit));
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isWorking(m_host->address(), unit), 30000);
        QCOMPARE(tile->actionButton()->text(), buttonAfter);
        // The tile's text could be changed without the unit changing, so systemd is asked as well.
        QCOMPARE(activeState(unit), after);
        if (after == QLatin1String("failed")) // failed anew: the Active line tells the new time
            QVERIFY2(tile->toolTip().startsWith(QStringLiteral("Active: failed (Result: exit-code) since ")),
                     qPrintable(tile->toolTip()));
    }

    // The tiles' boot marks follow `systemctl enable` and `disable` on the server after the next survey,
    // the drift said where the unit's state no longer matches.
    void bootMark_followsEnableAndDisable() {
        ServiceListTitle *list = openList({QStringLiteral("velk-ok"), QStringLiteral("velk-off")});
        QCOMPARE(list->tile(0, 0)->bootMark()->accessibleName(), QStringLiteral("Starts at boot"));
        QCOMPARE(list->tile(0, 1)->bootMark()->accessibleName(), QStringLiteral("Does not start at boot"));
        QCOMPARE(list->tile(0, 1)->bootMark()->accessibleDescription(), QString());
        const auto restore =
            qScopeGuard([this] { inHost(QStringLiteral("systemctl enable velk-ok && systemctl disable velk-off")); });
        inHost(QStringLiteral("systemctl disable velk-ok && systemctl enable velk-off"));
        awaitTask(list->model()->getServerListWithService());
        BootMark *running = list->tile(0, 0)->bootMark();
        QCOMPARE(running->accessibleName(), QStringLiteral("Does not start at boot"));
        QCOMPARE(running->accessibleDescription(),
                 QStringLiteral("Running now, but it will not start after a reboot."));
        BootMark *stopped = list->tile(0, 1)->bootMark();
        QCOMPARE(stopped->accessibleName(), QStringLiteral("Starts at boot"));
        QCOMPARE(stopped->accessibleDescription(), QStringLiteral("Started at boot, but not running now."));
        QCOMPARE(m_app->navigator()
                     ->top()
                     ->findChild<QPushButton *>(QStringLiteral("servicesRunningDisabledButton"))
                     ->text(),
                 QStringLiteral("1 running but disabled"));
    }

    // velk-slow takes 40 s to start: the start waits for systemd's job, the icon turns all along, and the
    // tile ends with the unit active ("active (exited)", a oneshot that remains).
    void slowStart_waitsForTheJob() {
        if (qEnvironmentVariableIsSet("VELKORA_SLOW_START_APART"))
            QSKIP("It runs beside this suite, as the test tst_real_systemd_slow_start");
        ServiceListTitle *list = openList({QStringLiteral("velk-slow")});
        ServiceTile *tile = list->tile(0, 0);
        QCOMPARE(tile->actionButton()->text(), QStringLiteral("   _Start_   "));
        QTest::mouseClick(tile->actionButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(activeState(QStringLiteral("velk-slow")), QStringLiteral("activating"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(list->tileAnimation(0, 0)->currentLoop() >= 3, 15000); // over six seconds
        QVERIFY(list->model()->isWorking(m_host->address(), QStringLiteral("velk-slow")));
        QCOMPARE(tile->actionButton()->text(), QStringLiteral("   _Start_   "));
        QTRY_COMPARE_WITH_TIMEOUT(tile->actionButton()->text(), QStringLiteral("   _Stop_    "), 90000);
        QCOMPARE(activeState(QStringLiteral("velk-slow")), QStringLiteral("active"));
        QVERIFY(m_app->messages().isEmpty());
    }

    void details_showTheWholeStatusAsSystemdPrintedIt() {
        ServiceListTitle *list = openList({QStringLiteral("velk-ok"), QStringLiteral("velk-fail")});
        // The failed unit is second in the list, so opening the details of the wrong tile would
        // show velk-ok and fail below.
        QWidget *details = openDetails(list, 1);
        QVERIFY(details);
        const QString text = shownText(details);
        // The text has to begin with systemd's own first line, so anything printed ahead of it,
        // such as a sudo prompt, would fail here.
        QVERIFY2(text.startsWith(QStringLiteral("\u00d7 velk-fail.service - ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("     Active: failed (Result: exit-code) since ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("velk-fail.service: Failed with result 'exit-code'.")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("[sudo]")), qPrintable(text));
        QCOMPARE(details->findChild<QLabel *>(QStringLiteral("detailsServerLabel"))->text(),
                 QStringLiteral("Server %1, port %2").arg(m_host->address()).arg(m_host->port()));
        // The moment of reading is not known in advance, so only the form is checked, anchored at
        // both ends so that extra text does not pass.
        QVERIFY(
            QRegularExpression(QStringLiteral("^Read at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(local time\\)$"))
                .match(details->findChild<QLabel *>(QStringLiteral("detailsReadAtLabel"))->text())
                .hasMatch());
        // Nothing of it is stored.
        const QString stored = DataBaseTestAccess::prefs(testStore()).string(DataBase::serversData).value();
        // This phrase was found in the status text above, so meeting it in the stored data would
        // mean that the output had been saved.
        QVERIFY(!stored.contains(QStringLiteral("Failed with result")));
    }

    // Four servers' records at the host's four addresses, each running its own instance of velk-at@ beside
    // velk-ok: a restart of every velk-at@ chosen, all at once, starts each instance exactly once, gives it
    // a new main process, and leaves velk-ok alone.
    void bulkRestart_allAtOnce_restartsEachChosenUnitOnce() {
        // Instances 2 to 4 are started before the counter is installed, so these starts are not
        // counted. Instance 1 is not in the command because it already runs in the boot state.
        inHost(QStringLiteral("systemctl start velk-at@2 velk-at@3 velk-at@4"));
        const auto stopInstances = countStartsOfVelkAt({"velk-at@2", "velk-at@3", "velk-at@4"});
        QList<QStringList> services;
        QStringList pidsBefore;
        for (int i = 1; i <= 4; ++i) {
            services.append({QStringLiteral("velk-ok"), QStringLiteral("velk-at@%1").arg(i)});
            pidsBefore.append(mainPid(QStringLiteral("velk-at@%1").arg(i)));
        }
        const QString okPid = mainPid(QStringLiteral("velk-ok"));
        ServiceListTitle *list = openFleet(services);
        QCOMPARE(list->model()->serversWithServices().size(), 4);

        // The search hides velk-ok, so choosing all that is shown takes one unit per server, four
        // in all.
        QWidget *results = runOnEveryShown(QStringLiteral("velk-at"), "bulkRestartButton", BulkAction::Pace::AllAtOnce);
        QVERIFY(results);
        QCOMPARE(resultsTitle(results), QStringLiteral("Restart: 4 done, 0 failed, 0 not started."));
        for (int i = 1; i <= 4; ++i) {
            const QString unit = QStringLiteral("velk-at@%1").arg(i);
            QCOMPARE(startsOf(QString::number(i)), 1);
            // An id of 0 would mean the instance was not running before, and then a new id would
            // prove a start but not a restart.
            QVERIFY(pidsBefore.at(i - 1) != QLatin1String("0"));
            const QString pid = mainPid(unit);
            QVERIFY2(pid != QLatin1String("0") && pid != pidsBefore.at(i - 1),
                     qPrintable(unit + QLatin1Char(' ') + pid));
            QCOMPARE(activeState(unit), QStringLiteral("active"));
        }
        // An unchanged id shows that velk-ok went on running while its neighbour on the same
        // server was restarted.
        QCOMPARE(mainPid(QStringLiteral("velk-ok")), okPid);
        QVERIFY(m_app->messages().isEmpty());
    }

    // One server at a time stops at velk-failstart, whose start fails: the server before it is restarted,
    // those after it are not touched, and the results say so.
    void bulkRestart_oneAtATime_stopsAtTheFailedUnit() {
        inHost(QStringLiteral("systemctl start velk-at@2 velk-at@3"));
        const auto stopInstances = countStartsOfVelkAt({"velk-at@2", "velk-at@3"});
        const QString pid2 = mainPid(QStringLiteral("velk-at@2"));
        const QString pid3 = mainPid(QStringLiteral("velk-at@3"));
        // The order decides the result: velk-at@1 is restarted, velk-failstart fails, and the two
        // servers behind it are left out. That gives 1 done, 1 failed, 2 not started.
        openFleet({{QStringLiteral("velk-at@1")},
                   {QStringLiteral("velk-failstart")},
                   {QStringLiteral("velk-at@2")},
                   {QStringLiteral("velk-at@3")}});
        QWidget *results =
            runOnEveryShown(QStringLiteral("velk-"), "bulkRestartButton", BulkAction::Pace::OneServerAtATime);
        QVERIFY(results);
        QCOMPARE(resultsTitle(results), QStringLiteral("Restart: 1 done, 1 failed, 2 not started."));
        QCOMPARE(startsOf(QStringLiteral("1")), 1);
        QCOMPARE(activeState(QStringLiteral("velk-failstart")), QStringLiteral("failed"));
        QCOMPARE(startsOf(QStringLiteral("2")) + startsOf(QStringLiteral("3")), 0);
        // The counter sees starts only. The unchanged ids also rule out that these two were
        // stopped and left that way.
        QCOMPARE(mainPid(QStringLiteral("velk-at@2")), pid2);
        QCOMPARE(mainPid(QStringLiteral("velk-at@3")), pid3);
        // The failed server is second in the fleet but stands first in the results, as its
        // address, addresses().at(1), shows.
        const QTreeWidgetItem *failed =
            results->findChild<QTreeWidget *>(QStringLiteral("bulkResultsTree"))->topLevelItem(0);
        QCOMPARE(failed->text(0), QStringLiteral("\u2717 ") + m_host->addresses().at(1));
        QVERIFY2(failed->child(0)->text(0).startsWith(
                     QStringLiteral("\u2717 velk-failstart: failed: Active: failed (Result: exit-code) since ")),
                 qPrintable(failed->child(0)->text(0)));
    }

    // In batches of one server, four servers' instances of velk-at@ restart one after another in the list's
    // order, each once with a new main process, each read active again before the next batch starts.
    void bulkRestart_inBatches_restartsEachInTurn() {
        inHost(QStringLiteral("systemctl start velk-at@2 velk-at@3 velk-at@4"));
        const auto stopInstances = countStartsOfVelkAt({"velk-at@2", "velk-at@3", "velk-at@4"});
        QList<QStringList> services;
        QStringList pidsBefore;
        for (int i = 1; i <= 4; ++i) {
            services.append({QStringLiteral("velk-at@%1").arg(i)});
            pidsBefore.append(mainPid(QStringLiteral("velk-at@%1").arg(i)));
        }
        openFleet(services);
        auto *home = m_app->top<HomePage>();
        // The host's failed units show too, not watched, and are never chosen.
        QTest::keyClicks(home->findChild<QLineEdit *>(QStringLiteral("searchLineEdit")), QStringLiteral("velk-at"));
        AppUnderTest::click(home, "selectAllShownButton");
        AppUnderTest::click(home, "bulkRestartButton");
        QWidget *confirmation = m_app->navigator()->top();
        auto *inBatches = confirmation->findChild<QCheckBox *>(QStringLiteral("inBatchesCheckBox"));
        QTest::mouseClick(inBatches, Qt::LeftButton, {}, QPoint(4, inBatches->height() / 2));
        QVERIFY(inBatches->isChecked());
        confirmation->findChild<QSpinBox *>(QStringLiteral("stillActiveAfterSpinBox"))->setValue(1);
        AppUnderTest::click(confirmation, "confirmBulkButton");
        QVERIFY(QTest::qWaitFor(
            [this] { return m_app->navigator()->routeNames().last() == QLatin1String("bulk results"); }, 60000));
        QCOMPARE(resultsTitle(m_app->navigator()->top()), QStringLiteral("Restart: 4 done, 0 failed, 0 not started."));
        QCOMPARE(inHost(QStringLiteral("cat /run/velk-at-starts")), QStringLiteral("1\n2\n3\n4"));
        for (int i = 1; i <= 4; ++i) {
            const QString unit = QStringLiteral("velk-at@%1").arg(i);
            const QString pid = mainPid(unit);
            QVERIFY2(pid != QLatin1String("0") && pid != pidsBefore.at(i - 1),
                     qPrintable(unit + QLatin1Char(' ') + pid));
        }
        QVERIFY2(m_app->messages().isEmpty(), qPrintable(m_app->messages().join(u'\n')));
    }

    void restart_fromTheDetails_data() {
        QTest::addColumn<QString>("unit");
        // Says whether there is an old process to compare with. velk-fail has none before its
        // restart, so its row checks only that the unit ends up running.
        QTest::addColumn<bool>("newProcess");
        QTest::newRow("running") << "velk-ok" << true;
        QTest::newRow("failed, cause fixed") << "velk-fail" << false;
    }
    void restart_fromTheDetails() {
        QFETCH(QString, unit);
        QFETCH(bool, newProcess);
        // Read before the restart is asked for, since the old id cannot be had from systemd
        // afterwards.
        const QString pidBefore = mainPid(unit);
        ServiceListTitle *list = openList({unit});
        QWidget *details = openDetails(list, 0);
        QVERIFY(details);
        if (!newProcess)
            fixFailedUnit();
        AppUnderTest::click(details, "restartButton");
        QVERIFY(list->model()->isWorking(m_host->address(), unit));
        // The button is disabled while the work runs, so a second click cannot ask for another
        // restart.
        QVERIFY(!details->findChild<QPushButton *>(QStringLiteral("restartButton"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isWorking(m_host->address(), unit), 30000);
        QCOMPARE(activeState(unit), QStringLiteral("active"));
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
        // The details widget opened before the restart is read again here, so it must have taken
        // in the new status without being reopened.
        QVERIFY2(shownText(details).contains(QStringLiteral("Active: active (running) since ")),
                 qPrintable(shownText(details)));
        if (newProcess) {
            QVERIFY(pidBefore != QLatin1String("0"));
            QVERIFY(mainPid(unit) != pidBefore);
        }
        QVERIFY(m_app->messages().isEmpty());
    }
};

VELKORA_TEST_MAIN(TestRealSystemdList, QApplication)
#include "tst_RealSystemdList.moc"
