#include "AwaitTask.h"
#include "ExpectNothing.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestStore.h"
#include "app/MyApp.h"
#include "app/StartUp.h"
#include "screens/prompts/DeletionDialog.h"
#include "store/DataBase.h"
#include "ui/BigButton.h"
#include "ui/DialogRoute.h"
#include "ui/MessageBars.h"
#include "ui/Messenger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace std::chrono_literals;

class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<MyApp> m_app;

    static QHash<QString, Navigator::RouteBuilder> plainRoutes() {
        QHash<QString, Navigator::RouteBuilder> routes;
        for (const QString &name : {QStringLiteral("HomePage"), QStringLiteral("add remote server"),
                                    QStringLiteral("CreateServiceStopStarter")})
            routes.insert(name, [name] {
                auto *page = new QLabel(name);
                page->setAutoFillBackground(true);
                return page;
            });
        return routes;
    }
    // The task of the deletion dialog shown last, which ends once the dialog has gone.
    QCoro::Task<> m_deletionShown;

    Navigator *navigator() { return m_app->navigator(); }
    DeletionDialog *openDeletionDialog(const QString &kind, DeletionTargets targets) {
        m_deletionShown = showMyDialog(navigator()->top(), testStore(), QStringLiteral("This will delete:  "), kind,
                                       std::move(targets));
        return navigator()->top()->findChild<DeletionDialog *>();
    }
    static void press(QWidget *parent, const char *name) {
        auto *button = parent->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

private slots:
    void initTestCase() { awaitTask(testStore().init()); }
    void init() {
        m_app = std::make_unique<MyApp>(testStore(), [](DataBase &, FleetWatch &) { return plainRoutes(); });
        m_app->show();
        // Focus and clicks need a window that is really on screen. If this fails, Qt Test skips
        // the test function.
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }
    void cleanup() { m_app.reset(); }

    void window_keepsItsLimits_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("expected");
        // The width is held at 600 whatever is asked; the height is clamped to between 600 and
        // 900, so 300 becomes 600, 1200 becomes 900 and 750 stays.
        QTest::newRow("too small") << QSize(300, 300) << QSize(600, 600);
        QTest::newRow("too large") << QSize(1200, 1200) << QSize(600, 900);
        QTest::newRow("height in range") << QSize(800, 750) << QSize(600, 750);
    }
    void window_keepsItsLimits() {
        QFETCH(QSize, asked);
        QFETCH(QSize, expected);
        QCOMPARE(m_app->windowTitle(), QStringLiteral("Velkora"));
        m_app->resize(asked);
        QCOMPARE(m_app->size(), expected);
    }

    // A preferences file the store cannot read ends the start-up in a message saying why, in the window's
    // place; the file is left as it was. One it can read shows the window.
    void startUp_showsTheWindowOrWhyNot_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // empty: the window shows
        QTest::newRow("readable") << QByteArray(R"({"appServersList":[]})") << "";
        QTest::newRow("not JSON") << QByteArray(R"({"appServersList":[)") << "parse error";
        QTest::newRow("a number too large") << QByteArray(R"({"x":1e400})") << "number overflow parsing '1e400'";
        QTest::newRow("a number too large in the server list")
            << QByteArray(R"({"appServersList":[1e400]})") << "number overflow parsing '1e400'";
    }
    void startUp_showsTheWindowOrWhyNot() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/preferences.json");
        QVERIFY(writeTextFile(path, content));
        DataBase store(dir.path());
        std::unique_ptr<MyApp> window;
        awaitTask(StartUp::run(store, window));
        const auto startUpMessage = [] {
            const QWidgetList shown = QApplication::topLevelWidgets();
            const auto box = std::find_if(shown.begin(), shown.end(), [](QWidget *widget) {
                return qobject_cast<QMessageBox *>(widget) && widget->isVisible();
            });
            return box == shown.end() ? nullptr : qobject_cast<QMessageBox *>(*box);
        };
        if (reason.isEmpty()) {
            QVERIFY(window);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(!startUpMessage());
            return;
        }
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = startUpMessage()));
        QVERIFY(!window);
        QCOMPARE(box->text(), QStringLiteral("Velkora cannot start."));
        const QString why = box->informativeText();
        QVERIFY2(why.startsWith(QStringLiteral("Cannot read the preferences file %1: ").arg(path)), qPrintable(why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        QVERIFY2(why.endsWith(QStringLiteral("repair it or move it away, then start Velkora again.")), qPrintable(why));
        QCOMPARE(readTextFile(path), content);
        QPointer<QMessageBox> closing = box;
        box->close();
        QTRY_VERIFY(!closing);
    }

    // An open dialog keeps the keyboard: it starts on its first control, Tab and Backtab cycle within
    // it, and nothing beneath it (the page's own button here) is ever reached.
    void dialog_keepsTheFocusWithin() {
        auto *page = new QWidget;
        auto *beneath = new QPushButton(QStringLiteral("beneath"), page);
        beneath->setObjectName(QStringLiteral("beneathButton"));
        QPointer<QWidget> homePage = navigator()->top();
        // The button joins the visible home page, so it is in the same window as the dialog and
        // Tab could reach it if the dialog let the focus out.
        page->setParent(homePage);
        // A child added to a parent that is already visible stays hidden until it is shown, and a
        // hidden button could not take the focus anyway.
        page->show();
        auto *content = new QWidget;
        auto *field = new QLineEdit(content);
        auto *ok = new QPushButton(QStringLiteral("ok"), content);
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(field);
        layout->addWidget(ok);
        navigator()->pushDialog(QStringLiteral("a dialog"), content);
        // The focus widget is set only once the window is active, which may take a few turns of
        // the event loop, so this waits.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        QCOMPARE(field->text(), QStringLiteral("typed"));
        // Two full rounds: the second and fourth steps prove that Tab wraps from the last control
        // to the first.
        const QList<QWidget *> forward{ok, field, ok, field};
        for (QWidget *expected : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // The loop ended on the field, the first control, so one step back has to wrap to the
        // last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), ok);
        QVERIFY(!beneath->hasFocus());
    }

    void navigator_pushReplacePop() {
        QCOMPARE(navigator()->routeNames(), QStringList{"HomePage"});
        QWidget *firstHome = navigator()->top();
        navigator()->push(QStringLiteral("add remote server"));
        QVERIFY(!firstHome->isVisible());
        navigator()->replace(QStringLiteral("HomePage"));
        // Only the second route was replaced. Both now have the same name, so the pointers have to
        // tell them apart.
        QCOMPARE(navigator()->routeNames(), (QStringList{"HomePage", "HomePage"}));
        QVERIFY(navigator()->top() != firstHome);
        navigator()->pop();
        QCOMPARE(navigator()->routeNames(), QStringList{"HomePage"});
        // The first page was never more than one page below the top, so its screen was not
        // discarded and the pointer is still good.
        QVERIFY(firstHome->isVisible());
        // The expected warning is announced before the push that causes it; the test also fails if
        // the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "No route named \"Add Remote Server\"");
        QVERIFY(!navigator()->push(QStringLiteral("Add Remote Server"))); // names are exact
    }

    void messageBars_queueOneAfterTheOther() {
        Messenger *messenger = m_app->messenger();
        warning(QStringLiteral("control ur input please "), navigator()->top());
        notifcation(QStringLiteral("Server is successfully added"), navigator()->top());
        // The first message shows at once, and queuedCount() counts only those still waiting, so
        // two requests leave one.
        QCOMPARE(messenger->currentText(), QStringLiteral("control ur input please "));
        QCOMPARE(messenger->queuedCount(), 1);
        // The first stays for its full time; a machine too slow to look within it proves nothing.
        QElapsedTimer shown;
        shown.start();
        // The 1500 ms watch lies well inside the 2000 ms a bar stays. A change first seen after
        // 1900 ms is not held against the bar, because a slow machine may have run past its time.
        QVERIFY(nothingHappensWithin(1500ms, [&] {
            return shown.elapsed() < 1900 && messenger->currentText() != QLatin1String("control ur input please ");
        }));
        QTRY_COMPARE_WITH_TIMEOUT(messenger->currentText(), QStringLiteral("Server is successfully added"), 2000);
        // The bar's action closes it early.
        press(messenger, "messageBarActionButton");
        // Nothing is waiting any more, so closing the bar must empty the text and hide the
        // messenger at once; there is no wait here.
        QCOMPARE(messenger->currentText(), QString());
        QVERIFY(!messenger->isVisible());
    }

    void bigButton_shrinksLongLabels() {
        BigButton fits(QStringLiteral("Add"), 15, Qt::AlignBottom | Qt::AlignRight, [] {});
        BigButton tooLong(QStringLiteral("A label far longer than one hundred pixels"), 15,
                          Qt::AlignBottom | Qt::AlignRight, [] {});
        int presses = 0;
        BigButton counted(QStringLiteral("Create"), 15, Qt::AlignBottom | Qt::AlignRight, [&] { ++presses; });
        // The outer widget is 200 wide and its button 100 whatever the label, so a long text has
        // to shrink instead of widening the button.
        for (BigButton *button : {&fits, &tooLong, &counted}) {
            button->show();
            QCOMPARE(button->width(), 200);
            QCOMPARE(button->button()->width(), 100);
        }
        QCOMPARE(fits.button()->labelScale(), 1.0);
        QVERIFY(tooLong.button()->labelScale() < 0.5);
        QTest::mouseClick(counted.button(), Qt::LeftButton);
        QCOMPARE(presses, 1);
    }

    void deletionDialog_confirmDeletesAndPushesHomeAboveIt_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("secondTarget");
        QTest::addColumn<QStringList>("servicesAfter");
        QTest::addColumn<int>("serversAfter");
        QTest::newRow("service") << "deleteServiceFromServer"
                                 << "nginx" << QStringList{"cron"} << 1;
        // Deleting a service that is not there must change nothing in the store, yet still lead to
        // the home page like a real deletion.
        QTest::newRow("service the server lacks") << "deleteServiceFromServer"
                                                  << "absent" << QStringList{"nginx", "cron"} << 1;
        // For a server the second target repeats its address, which the dialog shows as its body.
        // No server is left, so the empty service list is not compared.
        QTest::newRow("server") << "delete server"
                                << "127.0.0.1" << QStringList{} << 0;
    }
    void deletionDialog_confirmDeletesAndPushesHomeAboveIt() {
        QFETCH(QString, kind);
        QFETCH(QString, secondTarget);
        QFETCH(QStringList, servicesAfter);
        QFETCH(int, serversAfter);
        DataBase &db = testStore();
        // Records left by an earlier test would upset the counts; afterwards there is exactly one
        // server, with nginx before cron.
        awaitTask(db.clearDatabase());
        awaitTask(db.updateServerList(QStringLiteral("127.0.0.1"), QStringLiteral("22"), QStringLiteral("u"),
                                      QStringLiteral("p")));
        awaitTask(db.updateServiceList({QStringLiteral("127.0.0.1")}, QStringLiteral("nginx")));
        awaitTask(db.updateServiceList({QStringLiteral("127.0.0.1")}, QStringLiteral("cron")));

        QWidget *home = navigator()->top();
        DeletionDialog *dialog = openDeletionDialog(kind, {QStringLiteral("127.0.0.1"), secondTarget});
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("deletionBodyLabel"))->text(), secondTarget);
        press(dialog, "confirmButton");
        // The deletion finishes later, so this waits. The dialog stays on the stack, and the new
        // home page goes above it.
        QTRY_COMPARE(navigator()->routeNames(), (QStringList{"HomePage", "deletion dialog", "HomePage"}));
        const QList<QWidget *> routes = navigator()->routes();
        // Dialogs are skipped when pages are counted: the new home page is first and the old one
        // second, so the old screen is still the same widget.
        QCOMPARE(routes.at(0), home);
        QVERIFY(routes.at(2)->isVisible());
        // The new page covers everything beneath it, the dialog included.
        QVERIFY(!routes.at(1)->isVisible());
        QVERIFY(!routes.at(0)->isVisible());
        const QList<ServerRecord> servers = awaitTask(db.serverRecords());
        QCOMPARE(servers.size(), serversAfter);
        // at(0) is valid only when a server is left.
        if (serversAfter)
            QCOMPARE(servers.at(0).services, servicesAfter);
    }

    void deletionDialog_closesWithoutDeleting_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exist") << "exist";
        QTest::newRow("tap outside") << "outside";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("unknown kind stays open") << "unknown kind";
    }
    void deletionDialog_closesWithoutDeleting() {
        QFETCH(QString, how);
        DataBase &db = testStore();
        awaitTask(db.clearDatabase());
        awaitTask(db.updateServerList(QStringLiteral("127.0.0.2"), QStringLiteral("22"), QStringLiteral("u"),
                                      QStringLiteral("p")));
        const QString kind =
            how == QLatin1String("unknown kind") ? QStringLiteral("delete Server") : DeletionDialog::kDeleteServer;
        DeletionDialog *dialog = openDeletionDialog(kind, {QStringLiteral("127.0.0.2"), std::nullopt});
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("deletionBodyLabel"))->text(), QStringLiteral(" "));
        auto *route = qobject_cast<DialogRoute *>(navigator()->top());
        if (how == QLatin1String("exist"))
            press(dialog, "existButton");
        else if (how == QLatin1String("outside"))
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(route, Qt::Key_Escape);
        else
            press(dialog, "confirmButton");
        const QStringList expected =
            how == QLatin1String("unknown kind") ? QStringList{"HomePage", "deletion dialog"} : QStringList{"HomePage"};
        QTRY_COMPARE_WITH_TIMEOUT(navigator()->routeNames(), expected, 2000);
        // And it stays so: no late close, no late deletion.
        QVERIFY(nothingHappensWithin(100ms, [&] { return navigator()->routeNames() != expected; }));
        QCOMPARE(navigator()->routeNames(), expected);
        QCOMPARE(awaitTask(db.serverRecords()).size(), 1);
        // Whoever awaits the dialog goes on once it has gone: closed, or closed with the window.
        if (how == QLatin1String("unknown kind")) {
            QVERIFY(!m_deletionShown.isReady());
            m_app.reset();
        }
        awaitTask(std::move(m_deletionShown), 5s);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its generated .moc has to be included
// after it.
VELKORA_TEST_MAIN(TestShell, QApplication)
#include "tst_Shell.moc"
