#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "FleetSnapshot.h"
#include "SshTestHost.h"
#include "TestHome.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceListModel.h"
#include "screens/home/CircularMenu.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/prompts/WipeDialog.h"
#include "store/DataBase.h"
#include "ui/IconButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

class TestHomePage : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> m_app;

    // The result changes after a push or replace, so a case that still needs the earlier screen
    // keeps its own pointer to it.
    HomePage *home() const { return m_app->top<HomePage>(); }
    CircularMenu *menu() const { return home()->findChild<CircularMenu *>(); }
    void openMenu() {
        AppUnderTest::click(menu(), "circularMenuButton");
        // Waits for the end of the animation, so that callers click an item of a fully open menu.
        QTRY_COMPARE(menu()->openness(), 1.0);
    }
    // Returns null when the route on top holds no field of that name.
    QLineEdit *openWipeDialog() {
        openMenu();
        AppUnderTest::click(menu(), "deleteDataMenuItem");
        return m_app->navigator()->top()->findChild<QLineEdit *>(QStringLiteral("wipeInputEdit"));
    }

private slots:
    void initTestCase() { awaitTask(testStore().init()); }
    void init() {
        awaitTask(testStore().clearDatabase());
        // The controller does not belong to m_app, so text typed in one case would otherwise show
        // up in the next.
        WipeInputController::inputController().setText({});
        // Built after the store is cleared, because the home screen reads the store while it is
        // being built.
        m_app = std::make_unique<AppUnderTest>();
        QVERIFY(home());
    }
    void cleanup() { m_app.reset(); }

    // A record that is not JSON fails the screen's first read while the screen is still being built;
    // the reason must still reach the operator on that screen.
    void brokenRecord_isReportedOnTheScreenBeingBuilt_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("record");
        QTest::newRow("home") << "HomePage"
                              << "{not json";
        QTest::newRow("create-service form") << "CreateServiceStopStarter"
                                             << "{not json";
        QTest::newRow("home, a number too large") << "HomePage"
                                                  << "1e400";
        QTest::newRow("import screen") << "import servers"
                                       << "{not json";
    }
    void brokenRecord_isReportedOnTheScreenBeingBuilt() {
        QFETCH(QString, route);
        QFETCH(QString, record);
        DataBaseTestAccess::prefs(testStore()).setStringList(DataBase::appServersList, {record});
        m_app->navigator()->push(route);
        QTRY_VERIFY(std::any_of(m_app->messages().begin(), m_app->messages().end(), [](const QString &message) {
            return message.contains(QStringLiteral("not valid JSON"));
        }));
        QCOMPARE(m_app->navigator()->routeNames().last(), route);
    }

    // Turning the watch on asks which servers to watch: a record that is not JSON watches none, and the
    // screen goes on.
    void brokenRecord_watchTurnedOn_watchesNothing() {
        DataBaseTestAccess::prefs(testStore()).setStringList(DataBase::appServersList, {QStringLiteral("{not json")});
        m_app->navigator()->push(QStringLiteral("HomePage"));
        QTRY_VERIFY(std::any_of(m_app->messages().begin(), m_app->messages().end(), [](const QString &message) {
            return message.contains(QStringLiteral("not valid JSON"));
        }));
        auto *watchButton = m_app->top<HomePage>()->findChild<IconButton *>(QStringLiteral("watchButton"));
        QVERIFY(watchButton);
        QTest::mouseClick(watchButton, Qt::LeftButton);
        QVERIFY(watchButton->isChecked());
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("HomePage"));
    }

    // The snapshot is only the last survey's result: an unreadable one is replaced, and the operator told.
    void brokenSnapshot_isReplacedByTheSurvey() {
        DataBase &db = testStore();
        awaitTask(db.updateServerList(QStringLiteral("127.0.0.1"), QString::number(SshTestHost::freePort()),
                                      QStringLiteral("u"), QStringLiteral("p")));
        awaitTask(db.updateServiceList({QStringLiteral("127.0.0.1")}, QStringLiteral("nginx")));
        // The text is cut-off JSON, so the snapshot cannot be parsed while the server record
        // beside it stays good.
        DataBaseTestAccess::prefs(db).setString(DataBase::serversData, QStringLiteral("[{"));
        m_app->navigator()->push(QStringLiteral("HomePage"));
        QTRY_VERIFY(std::any_of(m_app->messages().begin(), m_app->messages().end(), [](const QString &message) {
            return message.contains(QStringLiteral("results of the last survey could not be read"));
        }));
        // One server is stored, so the survey's own result, written over the broken text, has one
        // entry.
        QTRY_COMPARE(awaitTask(db.fetchData()).size(), 1);
    }

    void emptyList_saysWhatToDo_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no server") << false << "No servers yet";
        QTest::newRow("a server without services") << true << "No services to watch yet";
    }
    void emptyList_saysWhatToDo() {
        QFETCH(bool, server);
        QFETCH(QString, hint);
        if (server)
            awaitTask(testStore().updateServerList(QStringLiteral("127.0.0.1"),
                                                   QString::number(SshTestHost::freePort()), QStringLiteral("u"),
                                                   QStringLiteral("p")));
        // The QPointer turns null if the page is destroyed while the waits below run the event
        // loop.
        QPointer<QWidget> page = m_app->navigator()->replace(QStringLiteral("HomePage"));
        QLabel *label = nullptr;
        // The label is looked up again on each try, as it may appear only after the screen has
        // read the store; the assignment keeps the one found.
        QTRY_VERIFY(page && (label = page->findChild<QLabel *>(QStringLiteral("emptyListHintLabel"))));
        QVERIFY2(label->text().contains(hint), qPrintable(label->text()));
        // isVisibleTo() leaves the page's own visibility out of the question: it tells whether the
        // label would show whenever the page does.
        QVERIFY(label->isVisibleTo(page));
    }

    void wipeDialog_takesTypingAtOnce() {
        QLineEdit *field = openWipeDialog();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The keys go to whatever holds the focus, not to the field by name, so a dialog that
        // leaves the focus elsewhere fails here.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("UNPABBizwg"));
        QCOMPARE(field->text(), QStringLiteral("UNPABBizwg"));
    }

    void refresh_replacesTheHomeScreen() {
        QPointer<HomePage> first = home();
        AppUnderTest::click(first, "refreshButton");
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
        QVERIFY(home() != first);
        // The route is swapped at once, but the old widget may be deleted later from the event
        // loop, hence the wait.
        QTRY_VERIFY(first.isNull());
    }

    void menu_opensAnimatedAndItemsLead_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("route");
        QTest::newRow("configure server") << "configureServerMenuItem"
                                          << "add remote server";
        QTest::newRow("Add services") << "addServicesMenuItem"
                                      << "CreateServiceStopStarter";
        QTest::newRow("delete Data") << "deleteDataMenuItem"
                                     << "wipe dialog";
        QTest::newRow("Ignored units") << "ignoredUnitsMenuItem"
                                       << "ignored units";
    }
    void menu_opensAnimatedAndItemsLead() {
        QFETCH(QString, item);
        QFETCH(QString, route);
        QVERIFY(!menu()->isOpen());
        AppUnderTest::click(menu(), "circularMenuButton");
        QVERIFY(menu()->isOpen());
        QVERIFY(menu()->openness() < 1.0); // it opens animated, not at once
        QTRY_VERIFY(menu()->openness() > 0.0 && menu()->openness() < 1.0);
        QTRY_COMPARE(menu()->openness(), 1.0);
        CircularMenu *opened = menu();
        AppUnderTest::click(opened, qPrintable(item));
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", route}));
        QVERIFY(opened->isOpen()); // an item press leaves the menu open
    }

    // "Export…" asks for a file and writes there what the list shows, its search applied; a file that
    // cannot be written is named in a red bar with the reason, and nothing is left behind.
    void export_writesTheShownRowsOrSaysWhyNot_data() {
        QTest::addColumn<QString>("file"); // under the temporary home
        QTest::addColumn<QString>("contents");
        QTest::newRow("CSV") << "list.csv"
                             << "server,name,groups,service,state,detail,lastChange\r\n"
                                "127.0.0.1,alpha,\"web, eu\",db,inactive,,\r\n127.0.0.13,,,db,changing,,\r\n";
        QTest::newRow("JSON")
            << "list.json"
            << "[\n  {\n    \"server\": \"127.0.0.1\",\n    \"name\": \"alpha\",\n"
               "    \"groups\": [\n      \"web\",\n      \"eu\"\n    ],\n"
               "    \"service\": \"db\",\n    \"state\": \"inactive\",\n    \"detail\": \"\",\n"
               "    \"lastChange\": null\n  },\n  {\n    \"server\": \"127.0.0.13\",\n"
               "    \"name\": \"\",\n    \"groups\": [],\n    \"service\": \"db\",\n"
               "    \"state\": \"changing\",\n    \"detail\": \"\",\n    \"lastChange\": null\n  }\n]\n";
        QTest::newRow("a folder that is a file") << "notAFolder/list.csv"
                                                 << "";
    }
    void export_writesTheShownRowsOrSaysWhyNot() {
        QFETCH(QString, file);
        QFETCH(QString, contents);
        const QString path = TestHome::path() + u'/' + file;
        QFile blocker(TestHome::path() + QStringLiteral("/notAFolder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        awaitTask(testStore().updateServer(QStringLiteral("127.0.0.1"), QStringLiteral("22"), QStringLiteral("u"), {},
                                           LoginMethod::agent(), QStringLiteral("alpha")));
        testStore().setGroups(QStringLiteral("127.0.0.1"), {QStringLiteral("web"), QStringLiteral("eu")});
        QTRY_VERIFY(!home()->serviceListModel()->isSurveying());
        home()->serviceListModel()->showSnapshot(mixedFleet());
        home()->serviceListFilter()->setSearch(QStringLiteral("db"));

        openMenu();
        AppUnderTest::click(menu(), "exportMenuItem");
        auto *dialog = home()->findChild<QFileDialog *>(QStringLiteral("exportFileDialog"));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // What the dialog gives once the operator chose the file.
        emit dialog->fileSelected(path);
        dialog->close();
        if (contents.isEmpty()) {
            QTRY_VERIFY(
                m_app->lastMessage().startsWith(QStringLiteral("The list could not be written to %1: ").arg(path)));
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Exported 2 services to %1").arg(path));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), contents);
    }

    // The ignore rules' screen shows the stored rules, refuses a line that is no pattern (naming it, keeping
    // what is stored) and keeps the edited ones.
    void ignoredUnits_editsTheStoredRules() {
        openMenu();
        AppUnderTest::click(menu(), "ignoredUnitsMenuItem");
        QWidget *page = m_app->navigator()->top();
        auto *patterns = page->findChild<QPlainTextEdit *>(QStringLiteral("ignorePatternsEdit"));
        QCOMPARE(patterns->toPlainText().split(u'\n'), IgnoreRules::defaults().patterns);
        patterns->setPlainText(QStringLiteral("*.scope\nbad pattern\n"));
        AppUnderTest::click(page, "saveIgnoreRulesButton");
        QTRY_VERIFY(m_app->lastMessage().startsWith(QStringLiteral("Line 2 is no pattern")));
        QCOMPARE(testStore().ignoreRules(), IgnoreRules::defaults());
        patterns->setPlainText(QStringLiteral("*.scope\n  backup-*.service \n\n"));
        page->findChild<QCheckBox *>(QStringLiteral("skipTransientCheckBox"))->setChecked(false);
        AppUnderTest::click(page, "saveIgnoreRulesButton");
        QCOMPARE(testStore().ignoreRules(),
                 (IgnoreRules{{QStringLiteral("*.scope"), QStringLiteral("backup-*.service")}, false}));
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
    }

    void tapOnBody_closesOnlyThisScreensMenu() {
        HomePage *first = home();
        openMenu();
        m_app->navigator()->push(QStringLiteral("HomePage"));
        HomePage *second = home();
        QVERIFY(second != first);
        QVERIFY(second->menuKey() != first->menuKey());
        AppUnderTest::click(second->findChild<CircularMenu *>(), "circularMenuButton");
        QTRY_COMPARE(second->findChild<CircularMenu *>()->openness(), 1.0);
        // A tap on the second screen's body reaches the second menu through its key only.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(300, 400));
        QTRY_COMPARE(second->findChild<CircularMenu *>()->openness(), 0.0);
        // The first screen lies below with its menu left open; that it is still open shows the tap
        // did not reach both menus.
        QVERIFY(first->menuKey()->currentState()->isOpen());
        // A tap while closed changes nothing; so do the column heads.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(300, 400));
        for (const char *column : {"commandColumnButton", "serviceColumnButton", "statusColumnButton"})
            AppUnderTest::click(second, column);
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "HomePage"}));
        QVERIFY(!second->findChild<CircularMenu *>()->isOpen());
    }

    void wipe_refusesAnythingButTheExactWord_data() {
        QTest::addColumn<QString>("typed");
        // The typed rows differ from the word only in case or by one space, so trimming or case
        // folding in the comparison would fail here.
        QTest::newRow("lower case") << "unpabbizwg";
        QTest::newRow("space before") << " UNPABBizwg";
        QTest::newRow("space after") << "UNPABBizwg ";
        QTest::newRow("empty") << "";
    }
    void wipe_refusesAnythingButTheExactWord() {
        QFETCH(QString, typed);
        awaitTask(testStore().updateServerList(QStringLiteral("wipe-keep"), QStringLiteral("22"), QStringLiteral("u"),
                                               QStringLiteral("p")));
        QLineEdit *field = openWipeDialog();
        QVERIFY(field);
        QTest::keyClicks(field, typed);
        AppUnderTest::click(m_app->navigator()->top(), "wipeDeleteButton");
        QCOMPARE(m_app->lastMessage(), QStringLiteral("control ur input please "));
        // A refusal empties the field but keeps the dialog open, so the word has to be typed from
        // the start.
        QCOMPARE(field->text(), QString());
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "wipe dialog"}));
        QCOMPARE(awaitTask(testStore().serverRecords()).size(), 1);
    }

    void wipe_wordSurvivesCancelAndWipesEverything() {
        DataBase &db = testStore();
        awaitTask(db.updateServerList(QStringLiteral("wipe-gone"), QStringLiteral("22"), QStringLiteral("u"),
                                      QStringLiteral("p")));
        awaitTask(db.updateServiceList({QStringLiteral("wipe-gone")}, QStringLiteral("nginx")));
        QTest::keyClicks(openWipeDialog(), QStringLiteral("UNPABBizwg"));
        AppUnderTest::click(m_app->navigator()->top(), "wipeCancelButton");
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});

        // The menu is still open; the field shows the word again.
        AppUnderTest::click(menu(), "deleteDataMenuItem");
        auto *field = m_app->navigator()->top()->findChild<QLineEdit *>(QStringLiteral("wipeInputEdit"));
        // This is a newly opened dialog, so the word comes from state kept outside it, the input
        // controller that init() resets.
        QCOMPARE(field->text(), QStringLiteral("UNPABBizwg"));
        AppUnderTest::click(m_app->navigator()->top(), "wipeDeleteButton");
        // The wipe pushes a new HomePage and leaves the dialog below it, so field, which belongs
        // to that dialog, can still be read.
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "wipe dialog", "HomePage"}));
        QVERIFY(awaitTask(db.serverRecords()).isEmpty());
        // home() is now the pushed screen, not the one that listed the server before the wipe.
        QVERIFY(home()->serviceList()->model()->serversWithServices().isEmpty());
        QCOMPARE(field->text(), QString());

        // The word must be typed again.
        m_app->navigator()->pop();
        // The pop uncovers the old dialog, whose field the wipe has emptied; this press is refused
        // like a wrong word.
        AppUnderTest::click(m_app->navigator()->top(), "wipeDeleteButton");
        QCOMPARE(m_app->lastMessage(), QStringLiteral("control ur input please "));
    }
};

VELKORA_TEST_MAIN(TestHomePage, QApplication)
#include "tst_HomePage.moc"
