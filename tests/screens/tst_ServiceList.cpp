#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "ExpectNothing.h"
#include "FleetSnapshot.h"
#include "HomeListSuite.h"
#include "KeyringEntry.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceListGroups.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "screens/bulk/AddToGroup.h"
#include "screens/home/GroupRow.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/servers/AddRemoteServer.h"
#include "screens/tile/ServiceStateLook.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "ui/ElidedButton.h"
#include "ui/IconButton.h"
#include "ui/MuteMark.h"
#include "ui/Navigator.h"
#include "ui/PayloadCollection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

// The colour a widget shows a little inside its top-left corner.
QColor shownColor(QWidget *widget) {
    // Renders the widget and reads the pixel 6 to the right of its left edge at half its height, a
    // spot meant to show background and not text. The result is what was really painted, so a
    // style that ignores a colour is noticed.
    return widget->grab().toImage().pixelColor(6, widget->height() / 2);
}

} // namespace

class TestServiceList : public HomeListSuite {
    Q_OBJECT

    void pressAction(ServiceListTitle *list, int server, int service) {
        QTest::mouseClick(list->tile(server, service)->actionButton(), Qt::LeftButton);
    }
    int statusQueries() const {
        const QList<QStringList> calls = m_host->sudoCalls();
        return int(std::count_if(calls.cbegin(), calls.cend(),
                                 [](const QStringList &call) { return call.value(2) == QLatin1String("status"); }));
    }

    // A file the stand-in systemctl reads beside a unit's state: "masked", "enabled", "reloadable".
    QString markerFile(const QString &unit, const QString &marker) const {
        return m_host->unitFile(unit) + u'.' + marker;
    }
    void mark(const QString &unit, const QString &marker) const {
        QFile file(markerFile(unit, marker));
        if (!file.open(QIODevice::WriteOnly))
            qWarning("cannot write %s", qPrintable(file.fileName()));
    }
    // Opens a tile's menu as a right click on its name does; null when it did not open.
    static QMenu *openTileMenu(ServiceTile *tile) {
        QWidget *name = tile->nameLabel();
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, name->rect().center(),
                                     name->mapToGlobal(name->rect().center()));
        QApplication::sendEvent(name, &rightClick);
        auto *menu = tile->findChild<QMenu *>(QStringLiteral("unitActionMenu"));
        if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
            return nullptr;
        return menu;
    }
    static QStringList shownEntries(const QMenu *menu) {
        QStringList texts;
        for (const QAction *entry : menu->actions()) {
            if (entry->isVisible())
                texts.append(entry->text());
        }
        return texts;
    }
    static void choose(QMenu *menu, const char *entry) {
        auto *chosen = menu->findChild<QAction *>(QLatin1String(entry));
        QVERIFY2(chosen && chosen->isVisible(), entry);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host, loopbackAddresses(6));
        awaitTask(testStore().init());
    }
    void init() {
        if (!m_host)
            return;
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("inactive"));
        m_host->setUnit(QStringLiteral("ghost"), {});
        m_host->setUnit(QStringLiteral("broken"), QStringLiteral("failed"));
        m_host->setUnit(QStringLiteral("busy"), QStringLiteral("activating"));
        m_host->setUnit(QStringLiteral("lazy"), QStringLiteral("slow-start"));
        m_host->setSudoUserListed(true);
        for (const char *unit : {"web", "db", "broken"}) {
            for (const char *marker : {"masked", "enabled", "reloadable"})
                QFile::remove(markerFile(QLatin1String(unit), QLatin1String(marker)));
        }
        m_host->clearCalls();
    }
    void cleanup() { m_app.reset(); }

    QList<TestServer> unreachable(int count) {
        QList<TestServer> servers;
        // Asked for once, before the loop, so the servers share a port and a test can read it from
        // any one of them.
        const QString port = QString::number(SshTestHost::freePort());
        for (int i = 1; i <= count; ++i)
            servers.append({QStringLiteral("127.0.0.%1").arg(i), port, {"web"}});
        return servers;
    }
    // Collects the titles of the open error dialogs from the bottom route to the top. A list with
    // a single title therefore proves both which dialog is open and that no second one lies
    // beneath it. The return value keeps Qt Test from running it as a test.
    QStringList shownErrorTitles() const {
        QStringList titles;
        for (QWidget *route : m_app->navigator()->routes()) {
            if (auto *title = route->findChild<QLabel *>(QStringLiteral("serverErrorTitleLabel")))
                titles.append(title->text());
        }
        return titles;
    }

    void errorDialogs_openOneAtATimeAndCloseAllDropsTheRest() {
        // Five refused servers give five errors to report: two are seen as dialogs, and the
        // remaining three are what the close-all button has to drop.
        const QList<TestServer> servers = unreachable(5);
        storeServers(servers);
        const QString port = servers.first().port;
        const auto title = [&](int i) { return QStringLiteral("error : 127.0.0.%1  : %2").arg(i).arg(port); };
        ServiceListTitle *list = openList();
        QTRY_COMPARE(shownErrorTitles(), QStringList{title(1)});
        // Read while the dialog is open, because closing it takes the label away. The header is
        // compared with this text further down.
        const QString message =
            m_app->navigator()->top()->findChild<QLabel *>(QStringLiteral("serverErrorMessageLabel"))->text();
        // Closing one dialog with its return button lets the next one open, in the stored order.
        AppUnderTest::click(m_app->navigator()->top(), "returnButton");
        QTRY_COMPARE(shownErrorTitles(), QStringList{title(2)});
        AppUnderTest::click(m_app->navigator()->top(), "closeAllButton");
        // Waits until the home screen is alone. The check after it then watches for another 100
        // ms, since a dialog that was still queued would appear a moment later and this line alone
        // would miss it.
        QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
        // Nothing of that survey comes back.
        QVERIFY(
            nothingHappensWithin(100ms, [&] { return m_app->navigator()->routeNames() != QStringList{"HomePage"}; }));
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});

        // Each header still says why its server is offline, and holds the whole text.
        const auto headers = list->findChildren<QPushButton *>(QStringLiteral("serverHeaderButton"));
        // Checked before the indexing below: a failed QCOMPARE returns from the test, so at(4) is
        // never reached with fewer headers.
        QCOMPARE(headers.size(), 5);
        // The header shows a short reason after the dash, while the tooltip and the accessible
        // description carry the dialog's full message.
        QCOMPARE(headers.at(0)->text(), QStringLiteral("127.0.0.1 \u2014 refused"));
        QCOMPARE(headers.at(0)->toolTip(), message);
        QVERIFY(headers.at(0)->accessibleDescription().startsWith(message));
        QCOMPARE(headers.at(4)->text(), QStringLiteral("127.0.0.5 \u2014 refused"));
    }

    void errorDialogs_waitWhileAFormIsOnTop() {
        // The slow server first: the refused one is reported after it, in stored order.
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("slow"));
        // The slow unit on the first server keeps the survey going long enough for the form to be
        // pushed while it still runs.
        QList<TestServer> servers{{QStringLiteral("127.0.0.1"), port(), {"web"}}};
        servers.append(unreachable(2).last());
        storeServers(servers);
        // Opened by hand, since openList() waits for the survey to end and the form has to come on
        // top before that.
        m_app = std::make_unique<AppUnderTest>();
        ServiceListTitle *list = m_app->top<HomePage>()->serviceList();
        QVERIFY(list->model()->isSurveying());
        m_app->navigator()->push(QStringLiteral("add remote server"));
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isSurveying(), 15000);
        // The survey is over and has found a refused server, yet the form is still the top route:
        // the dialog is held back. Opening it here would interrupt the operator in the middle of
        // typing.
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "add remote server"}));
        // Leaving the form brings the home screen back on top, and that releases the waiting
        // dialog.
        m_app->navigator()->pop();
        QTRY_COMPARE(shownErrorTitles(),
                     QStringList{QStringLiteral("error : 127.0.0.2  : %1").arg(servers.last().port)});
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "server error dialog"}));
    }

    // The rows differ in which text is too long. In the row with both, the server is offline
    // because of its port, and its tile must still shorten the name.
    void longTexts_areElidedAndKeepTheIconsInView_data() {
        QTest::addColumn<bool>("longAddress");
        QTest::addColumn<bool>("longName");
        QTest::newRow("100-character address") << true << false;
        QTest::newRow("70-character service name") << false << true;
        QTest::newRow("both") << true << true;
    }
    void longTexts_areElidedAndKeepTheIconsInView() {
        QFETCH(bool, longAddress);
        QFETCH(bool, longName);
        // A long address is stored with a port that is no port number, so that nothing is ever sent to it.
        const QString address =
            longAddress ? QStringLiteral("127.0.0.1-") + QString(90, u'a') : QStringLiteral("127.0.0.1");
        const QString name = longName ? QStringLiteral("web-") + QString(66, u'x') : QStringLiteral("web");
        // The parts add up to the lengths in the row names: 10 characters and 90 make 100, and 4
        // and 66 make 70. The short forms have 9 and 3.
        QCOMPARE(address.size(), longAddress ? 100 : 9);
        QCOMPARE(name.size(), longName ? 70 : 3);
        storeServers({{address, longAddress ? QStringLiteral("port") : port(), {name}}});
        ServiceListTitle *list = openList();
        // The unusable port is reported like any other failure, so a dialog joins the home screen
        // as second route and has to go before the list is looked at.
        if (longAddress) {
            QTRY_COMPARE(m_app->navigator()->routeNames().size(), 2);
            m_app->navigator()->pop(); // the error dialog
        }
        // A fixed width makes the texts too long for their place on any screen. The resize takes
        // effect through events, hence the wait.
        m_app->window()->resize(600, m_app->window()->height());
        QTRY_COMPARE(m_app->window()->width(), 600);

        auto *header = list->findChild<QPushButton *>(QStringLiteral("serverHeaderButton"));
        QVERIFY(header);
        // The accessible name keeps the whole address, even where the visible text is cut.
        QVERIFY(header->accessibleName().startsWith(address));
        if (longAddress) {
            QVERIFY(header->toolTip().contains(address));
            QTRY_VERIFY(header->text().contains(QStringLiteral("\u2026")));
            // The shortening has to take its characters from the address. If the end of the text
            // were cut instead, the reason for being offline would vanish first.
            QVERIFY(header->text().endsWith(QStringLiteral(" \u2014 bad port")));
        } else {
            QCOMPARE(header->text(), address);
        }
        // Measures the text in the header's own font, which catches a text that has its ellipsis
        // but is still too wide.
        QVERIFY(header->fontMetrics().horizontalAdvance(header->text()) <= header->width());

        ServiceTile *tile = list->tile(0, 0);
        QCOMPARE(tile->nameLabel()->toolTip(), name);
        QCOMPARE(tile->nameLabel()->accessibleName(), name);
        // The name is shortened once the new width reaches the label, so the long case waits; the
        // short name must be left untouched.
        if (longName)
            QTRY_VERIFY(tile->nameLabel()->text().contains(QStringLiteral("\u2026")));
        else
            QCOMPARE(tile->nameLabel()->text(), name);
        // The refresh icon lies wholly inside the window.
        QWidget *window = m_app->window();
        // Maps the icon's corner into window coordinates, so that one contains() covers each edge.
        // A name that refused to shrink would push the icon past the right one.
        const QRect refresh(tile->refreshButton()->mapTo(window, QPoint(0, 0)), tile->refreshButton()->size());
        QVERIFY2(window->rect().contains(refresh), qPrintable(QStringLiteral("refresh icon at %1,%2 %3x%4")
                                                                  .arg(refresh.x())
                                                                  .arg(refresh.y())
                                                                  .arg(refresh.width())
                                                                  .arg(refresh.height())));
    }

    void list_showsStatesInTheirColours() {
        // The first server has one unit for each state under test, in the order of the expected
        // table below. The second fails its login through a wrong password, and the third has no
        // services.
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db", "ghost", "broken", "busy"}},
                      {QStringLiteral("127.0.0.2"), port(), {"web"}, QStringLiteral("wrong")},
                      {QStringLiteral("127.0.0.3"), port(), {}}});
        ServiceListTitle *list = openList();

        // The server without services is not shown at all; the offline one's header says why.
        QStringList headers;
        // Headers are found in list order, so the comparison checks the order too, and a header
        // for the third server would make the list one too long.
        for (QPushButton *header : list->findChildren<QPushButton *>(QStringLiteral("serverHeaderButton")))
            headers.append(header->text());
        QCOMPARE(headers, (QStringList{"127.0.0.1", "127.0.0.2 \u2014 login refused"}));
        const auto headerButtons = list->findChildren<QPushButton *>(QStringLiteral("serverHeaderButton"));
        QVERIFY(near(shownColor(headerButtons.at(0)), PayloadCollection::onlineServiceStateColor));
        QVERIFY(near(shownColor(headerButtons.at(1)), PayloadCollection::offlineServiceStateColor));

        // One row for each tile of the online server. A running unit paints the button in the
        // running colour and the icon in the online colour, and a stopped unit swaps the two; for
        // the other three states button and icon agree.
        struct Expected {
            int server, service;
            const char *text;
            QRgb button, icon;
        };
        const Expected expected[] = {
            {0, 0, "   _Stop_    ", PayloadCollection::runningServiceStateColor,
             PayloadCollection::onlineServiceStateColor},
            {0, 1, "   _Start_   ", PayloadCollection::onlineServiceStateColor,
             PayloadCollection::runningServiceStateColor},
            {0, 2, "NotFound", PayloadCollection::offlineServiceStateColor,
             PayloadCollection::offlineServiceStateColor},
            {0, 3, " \u00d7 _Start_   ", PayloadCollection::failedServiceStateColor,
             PayloadCollection::failedServiceStateColor},
            {0, 4, " \u2026 _Stop_    ", PayloadCollection::changingServiceStateColor,
             PayloadCollection::changingServiceStateColor},
        };
        for (const Expected &e : expected) {
            ServiceTile *tile = list->tile(e.server, e.service);
            QCOMPARE(tile->actionButton()->text(), QString::fromUtf8(e.text));
            // The button is judged by its painted pixel, the icon by the colour it reports, which
            // can be compared exactly and includes alpha.
            QVERIFY2(near(shownColor(tile->actionButton()), e.button), e.text);
            QCOMPARE(tile->refreshButton()->color(), QColor::fromRgba(e.icon));
            QVERIFY(!tile->offlineLayer()->isVisible());
        }
        // A failed unit looks like nothing else: its red is not the red of a stop button.
        for (const Expected &e : expected) {
            // The failed row is left out, as it would be compared with itself. A later change that
            // brings the running colour within 7 of the failed one in each channel fails here.
            if (e.button != PayloadCollection::failedServiceStateColor)
                QVERIFY(!near(QColor::fromRgba(e.button), PayloadCollection::failedServiceStateColor));
        }
        // Failed and changing units explain themselves in the tooltip with the Active line of
        // their status text.
        QVERIFY(list->tile(0, 3)->toolTip().startsWith(QStringLiteral("Active: failed (Result: exit-code)")));
        QVERIFY(list->tile(0, 4)->toolTip().startsWith(QStringLiteral("Active: activating (start)")));
        ServiceTile *offline = list->tile(1, 0);
        QCOMPARE(offline->actionButton()->text(), QStringLiteral("offline"));
        // An alpha of 0 makes the icon invisible on an offline tile, while the layer lies over the
        // whole row.
        QCOMPARE(offline->refreshButton()->color().alpha(), 0);
        QVERIFY(offline->offlineLayer()->isVisible());
        // The same 50 as the height of a panel with one service, so the layer covers the panel
        // from top to bottom.
        QCOMPARE(offline->offlineLayer()->height(), 50);

        // The unreachable server was reported over the list.
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "server error dialog"}));
        QCOMPARE(m_app->navigator()->top()->findChild<QLabel *>(QStringLiteral("serverErrorTitleLabel"))->text(),
                 QStringLiteral("error : 127.0.0.2  : %1").arg(m_host->port()));
        AppUnderTest::click(m_app->navigator()->top(), "returnButton");
        // With one offline server there is no second dialog to follow, so closing this one leaves
        // the home screen alone.
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
    }

    void list_showsProgressWhileSurveying() {
        // Without the slow unit the survey could be over before the progress bar is looked at.
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("slow"));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        // openList() would return after the survey, when the bar is already hidden.
        m_app = std::make_unique<AppUnderTest>();
        ServiceListTitle *list = m_app->top<HomePage>()->serviceList();
        auto *progress = list->findChild<QProgressBar *>(QStringLiteral("surveyProgressBar"));
        QVERIFY(list->model()->isSurveying());
        QVERIFY(progress->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isSurveying(), 15000);
        QVERIFY(!progress->isVisible());
    }

    void panels_growWithTheirServices() {
        const QList<int> counts{1, 2, 3, 4, 5, 9};
        // Matched to the counts by position: one service gives 50, two give 100, three and four
        // share 120, and five and nine share 260. The height therefore grows in steps and stays
        // the same from five services to nine.
        const QList<int> heights{50, 100, 120, 120, 260, 260};
        QList<TestServer> servers;
        for (qsizetype i = 0; i < counts.size(); ++i) {
            QStringList services;
            for (int s = 0; s < counts.at(i); ++s)
                services.append(QStringLiteral("unit%1").arg(s));
            servers.append({QStringLiteral("127.0.0.%1").arg(i + 1), port(), services});
        }
        storeServers(servers);
        ServiceListTitle *list = openList();
        // Makes sure no server was left out before panels are looked up by index.
        QCOMPARE(list->model()->serversWithServices().size(), counts.size());
        for (qsizetype i = 0; i < counts.size(); ++i)
            QCOMPARE(list->panel(i)->height(), heights.at(i));
    }

    // A server's display name shows in its header with the address beside it, and in the title of its error
    // dialog; a server without one shows its address alone, as it always did.
    void header_showsTheNameBesideTheAddress_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no name") << ""
                                 << "127.0.0.1";
        QTest::newRow("a name") << "web3"
                                << "web3 (127.0.0.1)";
        QTest::newRow("spaces and accents") << "db primäry"
                                            << "db primäry (127.0.0.1)";
    }
    void header_showsTheNameBesideTheAddress() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QList<TestServer> servers = unreachable(1);
        storeServers(servers);
        awaitTask(testStore().updateServer(servers.first().address, servers.first().port, SshTestHost::kUser,
                                           SshTestHost::kPassword, LoginMethod::password(), name));
        ServiceListTitle *list = openList();
        QTRY_COMPARE(shownErrorTitles(),
                     QStringList{QStringLiteral("error : %1  : %2").arg(shown, servers.first().port)});
        // After the server, why it failed: " \u2014 refused".
        QCOMPARE(list->header(0)->accessibleName().section(QStringLiteral(" \u2014 "), 0, 0), shown);
    }

    // A list of hundreds builds widgets only for the servers in and near the view, and each server it
    // builds, wherever it lies, shows its own states in their colours.
    void bigList_buildsOnlyWhatIsInView() {
        // With nothing stored there is nothing to survey, so the snapshot given to the model below
        // is the sole content, and no host has to answer for hundreds of servers.
        storeServers({});
        ServiceListTitle *list = openList();
        const QList<ServerStatus> snapshot = fleetSnapshot(300, 5);
        list->model()->showSnapshot(snapshot);
        // Counts the tiles in the whole window, so one left behind outside the list is counted
        // too.
        const auto alive = [this] { return m_app->window()->findChildren<ServiceTile *>().size(); };
        QVERIFY2(alive() <= 30, qPrintable(QString::number(alive())));

        // Both ends, a neighbour of each and the middle. Jumping from 3 to 150 and on to 298 makes
        // the list build servers it has not scrolled past, where a wrong offset or a reused widget
        // would show.
        for (const qsizetype server : {0, 3, 150, 298, 299}) {
            const ServerStatus &expected = snapshot.at(server);
            // Asking for a header brings its server into being if needed, so the lookup works for
            // servers far from the view.
            ElidedButton *header = list->header(server);
            QCOMPARE(header->accessibleName(), expected.serverIp);
            QVERIFY(near(shownColor(header), ServiceStateLook::serverColor(expected.state)));
            for (qsizetype service = 0; service < expected.services.size(); ++service) {
                const ServiceState state = expected.services.at(service).state;
                ServiceTile *tile = list->tile(server, service);
                QCOMPARE(tile->nameLabel()->accessibleName(), expected.services.at(service).serviceName);
                QCOMPARE(tile->actionButton()->text(), ServiceStates::buttonText(state));
                const QRgb color = ServiceStateLook::buttonColor(state);
                // A button colour with alpha 0 leaves nothing of its own to sample, so the pixel
                // is not checked in that case.
                QVERIFY(qAlpha(color) == 0 || near(shownColor(tile->actionButton()), color));
                QCOMPARE(tile->offlineLayer()->isVisible(), state == ServiceState::Offline);
            }
        }
        // Waits, because widgets that have left the view may go a little later than the scrolling
        // itself.
        QTRY_VERIFY2(alive() <= 30, qPrintable(QString::number(alive()))); // those scrolled past are gone

        // Scrolled by its bar, the view is filled down to its bottom.
        auto *scroll = list->findChild<QScrollArea *>(QStringLiteral("serviceListScrollArea"));
        // Says whether a visible header or panel reaches into the lowest strip of the viewport.
        // The strip is two spacings high and a gap between servers is one, so a gap alone cannot
        // fill it: an untouched strip means rows were not built far enough down.
        const auto bottomIsFilled = [scroll] {
            // Deeper than the spacing between two servers: some server's widget must reach into it.
            const QRect bottomBand(0, scroll->viewport()->height() - 2 * ServiceListTitle::kRowSpacing,
                                   scroll->viewport()->width(), 2 * ServiceListTitle::kRowSpacing);
            // The anchored pattern and the search among direct children keep it to the list's own
            // rows, leaving out what lies inside a panel.
            const QList<QWidget *> rows = scroll->widget()->findChildren<QWidget *>(
                QRegularExpression(QStringLiteral("^(serverHeaderButton|servicePanel)$")), Qt::FindDirectChildrenOnly);
            return std::any_of(rows.cbegin(), rows.cend(), [&](QWidget *row) {
                return row->isVisible() &&
                       QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size()).intersects(bottomBand);
            });
        };
        // Moves the bar itself, without header() or tile(), so the list has to notice the
        // scrolling and build the rows on its own.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        QVERIFY(bottomIsFilled());
    }

    // Grouped by group, a group's row shows its name and figures, collapses its servers and shows them again,
    // and chooses their services; a server in two groups shows under both, and a change reaches both tiles.
    void groupRow_collapsesAndCounts() {
        storeServers({});
        ServiceListTitle *list = openList();
        const QList<ServerStatus> snapshot = fleetSnapshot(4, 2); // the fourth is offline
        const QList<QStringList> groups{{"web"}, {"web", "db"}, {}, {"web"}};
        for (qsizetype i = 0; i < snapshot.size(); ++i) {
            awaitTask(testStore().updateServer(snapshot.at(i).serverIp, port(), SshTestHost::kUser, {},
                                               LoginMethod::agent()));
            testStore().setGroups(snapshot.at(i).serverIp, groups.at(i));
        }
        list->model()->showSnapshot(snapshot);
        auto *homePage = m_app->top<HomePage>();
        auto *groupBy = homePage->findChild<QComboBox *>(QStringLiteral("groupByCombo"));
        QVERIFY(groupBy && groupBy->isVisible());
        groupBy->setCurrentIndex(1);
        const auto rows = [list] {
            QStringList shown;
            for (GroupRow *row : list->findChildren<GroupRow *>()) {
                if (row->isVisible())
                    shown.append(row->findChild<QToolButton *>(QStringLiteral("groupToggleButton"))->text());
            }
            return shown;
        };
        const auto headers = [list] {
            return list->findChildren<QPushButton *>(QStringLiteral("serverHeaderButton")).size();
        };
        QCOMPARE(rows(), (QStringList{"db — 1 server, 1 failed", "web — 3 servers, 1 offline, 1 failed",
                                      "No group — 1 server, 1 failed"}));
        QCOMPARE(headers(), 5); // the second server under db and under web
        // Tab walks a group's row as it walks a server's, and on to the group's first server.
        auto *webToggle =
            list->findChildren<GroupRow *>().at(1)->findChild<QToolButton *>(QStringLiteral("groupToggleButton"));
        webToggle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(webToggle, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("selectGroupButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->accessibleName(), snapshot.at(0).serverIp);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("selectGroupButton"));
        auto *web = list->findChildren<GroupRow *>().at(1);
        QTest::mouseClick(web->findChild<QToolButton *>(QStringLiteral("groupToggleButton")), Qt::LeftButton);
        QTRY_COMPARE(headers(), 2);
        QCOMPARE(rows(), (QStringList{"db — 1 server, 1 failed", "web — 3 servers, 1 offline, 1 failed",
                                      "No group — 1 server, 1 failed"}));
        QVERIFY(homePage->serviceListGroups()->isCollapsed(QStringLiteral("web")));
        // Collapsed, it still chooses its servers' services that can act.
        web = list->findChildren<GroupRow *>().at(1);
        QTest::mouseClick(web->findChild<QPushButton *>(QStringLiteral("selectGroupButton")), Qt::LeftButton);
        QCOMPARE(homePage->selection()->count(), 4);
        QTest::mouseClick(web->findChild<QToolButton *>(QStringLiteral("groupToggleButton")), Qt::LeftButton);
        QTRY_COMPARE(headers(), 5);
        const QList<ServiceTile *> tiles = list->findChildren<ServiceTile *>();
        const auto chosen =
            std::count_if(tiles.cbegin(), tiles.cend(), [](ServiceTile *tile) { return tile->isSelected(); });
        QCOMPARE(chosen, 6); // the second server's two tiles under both groups
        // The group filter: "No group" shows the servers in none, under their row; "Show all" clears it.
        auto *groupFilter = homePage->findChild<QComboBox *>(QStringLiteral("groupFilterCombo"));
        QCOMPARE(groupFilter->count(), 4); // all groups, db, web, no group
        groupFilter->setCurrentIndex(3);
        emit groupFilter->activated(3);
        QTRY_COMPARE(rows(), QStringList{"No group — 1 server, 1 failed"});
        QCOMPARE(homePage->serviceListFilter()->group(), std::optional(QString()));
        QTest::mouseClick(homePage->findChild<QPushButton *>(QStringLiteral("showAllButton")), Qt::LeftButton);
        QTRY_COMPARE(rows().size(), 3);
        QCOMPARE(groupFilter->currentIndex(), 0);
        groupFilter->setCurrentIndex(1);
        emit groupFilter->activated(1);
        QCOMPARE(homePage->serviceListFilter()->group(), std::optional(QStringLiteral("db")));
        groupFilter->setCurrentIndex(0);
        emit groupFilter->activated(0);
        QCOMPARE(homePage->serviceListFilter()->group(), std::nullopt);
        // Back to the plain list: one header per server.
        groupBy->setCurrentIndex(0);
        QTRY_COMPARE(headers(), 4);
        QVERIFY(rows().isEmpty());
        // "Add to group…" files the chosen services' servers under a group, and the list shows it at once.
        QTest::mouseClick(homePage->findChild<QPushButton *>(QStringLiteral("addToGroupButton")), Qt::LeftButton);
        auto *question = m_app->window()->findChild<AddToGroup *>();
        QVERIFY(question);
        QVERIFY(!question->addButton()->isEnabled());
        QTest::keyClicks(question->groupCombo(), QStringLiteral(" eu "));
        QTest::mouseClick(question->addButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(testStore().serverRecords()).at(0).groups, (QStringList{"web", "eu"}));
        QCOMPARE(awaitTask(testStore().serverRecords()).at(1).groups, (QStringList{"web", "db", "eu"}));
        QCOMPARE(awaitTask(testStore().serverRecords()).at(2).groups, QStringList{});
        groupBy->setCurrentIndex(1);
        QTRY_COMPARE(rows().value(1), QStringLiteral("eu — 2 servers, 1 failed"));
    }

    // Drawn again, after a form was on top or with a new snapshot, the list stays where the operator left it.
    void bigList_keepsItsPlace() {
        storeServers({});
        ServiceListTitle *list = openList();
        list->model()->showSnapshot(fleetSnapshot(40, 5));
        QScrollBar *bar = list->findChild<QScrollArea *>(QStringLiteral("serviceListScrollArea"))->verticalScrollBar();
        // Called for its effect: it scrolls the list down to server 20. The check after it makes
        // sure the place is not 0, for a list that forgot its place would return to 0 and pass
        // unnoticed.
        list->header(20);
        const int place = bar->value();
        QVERIFY(place > 0);
        m_app->navigator()->push(QStringLiteral("add remote server"));
        // The form has to take the tiles away first; otherwise the return would prove nothing
        // about drawing the list again.
        QTRY_COMPARE(m_app->window()->findChildren<ServiceTile *>().size(), 0);
        m_app->navigator()->pop();
        // Compared without waiting: the place must be right as soon as the home screen is back,
        // with no visible jump. The same holds for the new snapshot below.
        QCOMPARE(bar->value(), place);
        list->model()->showSnapshot(fleetSnapshot(40, 5));
        QCOMPARE(bar->value(), place);
        // A kept place is no use with an empty view, so the headers have to be there as well.
        QVERIFY(!list->findChildren<QPushButton *>(QStringLiteral("serverHeaderButton")).isEmpty());
    }

    // Tab walks every server in order, building the next one as the focus reaches it and keeping the
    // focus in view; an offline server's tiles take no focus; past the last server the focus leaves the
    // list, and Backtab walks back.
    void bigList_tabWalksTheServersInOrder() {
        storeServers({});
        ServiceListTitle *list = openList();
        const QList<ServerStatus> snapshot = fleetSnapshot(12, 2);
        list->model()->showSnapshot(snapshot);
        // Lists the accessible names in the order the focus should meet them. An online server
        // with two services gives seven: its address, then button, name and refresh icon for each
        // service. An offline one gives just its address.
        QStringList expected;
        for (const ServerStatus &server : snapshot) {
            expected.append(server.serverIp);
            for (const ServiceStatus &service : server.services) {
                if (server.state == ServerState::Offline)
                    continue;
                // The button's text is padded for its looks, so it is trimmed: "   _Stop_    " on
                // web is read as "_Stop_ web".
                expected.append(ServiceStates::buttonText(service.state).trimmed() + QStringLiteral(" ") +
                                service.serviceName);
                expected.append(service.serviceName);
                expected.append(QStringLiteral("Refresh ") + service.serviceName);
            }
        }
        list->header(0)->setFocus(Qt::TabFocusReason);
        auto *scroll = list->findChild<QScrollArea *>(QStringLiteral("serviceListScrollArea"));
        QStringList walked{QApplication::focusWidget()->accessibleName()};
        // Starts at 1 because the first header already has the focus and is in the walked list.
        for (int step = 1; step < expected.size(); ++step) {
            // The key goes to whichever widget has the focus now, as the next one may have been
            // built by the step before.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused && list->isAncestorOf(focused));
            const QRect inView(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size());
            // The focused widget has to lie wholly inside the viewport. Focus on something
            // scrolled out of view would leave a keyboard user lost.
            QVERIFY2(scroll->viewport()->rect().contains(inView), qPrintable(focused->accessibleName()));
            walked.append(focused->accessibleName());
        }
        QCOMPARE(walked, expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Holds as well when no widget has the focus, since isAncestorOf() is false for null.
        QVERIFY(!list->isAncestorOf(QApplication::focusWidget()));

        // Into the list from its scroll area: the first server in view.
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        // The focus is put on the scroll area itself, with the view halfway down. Tab from here
        // must not jump back to server 0.
        scroll->setFocus(Qt::TabFocusReason);
        QTest::keyClick(scroll, Qt::Key_Tab);
        QWidget *entered = QApplication::focusWidget();
        QCOMPARE(entered->objectName(), QStringLiteral("serverHeaderButton"));
        // Touching the viewport is enough here, as the first server in view may be cut off by its
        // upper edge.
        QVERIFY(QRect(entered->mapTo(scroll->viewport(), QPoint(0, 0)), entered->size())
                    .intersects(scroll->viewport()->rect()));

        list->header(5)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // The entry just before server 5's address: the last refresh icon of server 4 if that one
        // is online, or its header if it is offline.
        QCOMPARE(QApplication::focusWidget()->accessibleName(),
                 expected.at(expected.indexOf(snapshot.at(5).serverIp) - 1));
    }

    // A home screen under a form keeps its data but none of its widgets, and shows them again when the
    // form's back button returns to it, without surveying again. Round trips through the forms leave the
    // tiles and animations of the top home screen alone alive; screens deeper than the one a back button
    // leads to are let go, their routes kept, and built anew should they come on top again.
    void hiddenLists_holdNoTiles() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}},
                      {QStringLiteral("127.0.0.2"), port(), {"web"}, QStringLiteral("wrong")}});
        // A guarded pointer, because this list is destroyed later in the test and that is checked
        // through it.
        QPointer<ServiceListTitle> first = openList();
        Navigator *navigator = m_app->navigator();
        const auto alive = [this] { return m_app->window()->findChildren<ServiceTile *>().size(); };
        // Counts animation objects, whether they run or not, so one that has finished but was
        // never released is found too.
        const auto turning = [this] { return m_app->window()->findChildren<QVariantAnimation *>().size(); };
        // Two tiles on the first server and one on the second, whose login fails but whose tile is
        // still there.
        QCOMPARE(alive(), 3);
        pressAction(first, 0, 0); // an animation that rests once the verdict is in
        QTRY_COMPARE_WITH_TIMEOUT(first->tileAnimation(0, 0)->state(), QAbstractAnimation::Stopped, 10000);

        QTRY_VERIFY(navigator->top()->findChild<QPushButton *>(QStringLiteral("closeAllButton")));
        AppUnderTest::click(navigator->top(), "closeAllButton"); // the wrong password's dialog
        // Taken after the verdict of the press above, so that any later rise can come from nothing
        // but a new survey.
        const int queriesBefore = statusQueries();
        // push() returns the new screen, so its back button can be pressed at once. Going back
        // must show the same home screen again, checked by its widget, and not a fresh one.
        AppUnderTest::click(navigator->push(QStringLiteral("add remote server")), "backButton");
        QTRY_COMPARE(navigator->top(), first->parentWidget());
        QTRY_COMPARE(alive(), 3);
        QCOMPARE(first->tile(0, 0)->nameLabel()->accessibleName(), QStringLiteral("web"));
        QCOMPARE(first->findChildren<QPushButton *>(QStringLiteral("serverHeaderButton")).size(), 2);
        QVERIFY(!first->model()->isSurveying());
        // An unchanged count proves that the tiles were drawn from data kept in the list and not
        // asked for again.
        QCOMPARE(statusQueries(), queriesBefore);

        // Five rounds with two forms are ten round trips. The home button, unlike the back button,
        // puts a new home screen on top, so each trip adds two routes: the form and a home.
        for (int trip = 0; trip < 5; ++trip) {
            for (const char *form : {"add remote server", "CreateServiceStopStarter"}) {
                AppUnderTest::click(navigator->push(QLatin1String(form)), "homeButton");
                auto *home = qobject_cast<HomePage *>(navigator->top());
                QVERIFY(home);
                QTRY_VERIFY_WITH_TIMEOUT(!home->serviceList()->model()->isSurveying(), 15000);
                QTRY_COMPARE(alive(), 3);
                QCOMPARE(turning(), 0);
            }
        }
        // The first home screen and one from each of the ten trips.
        QCOMPARE(navigator->routeNames().count(QStringLiteral("HomePage")), 11);
        QTRY_VERIFY(!first);
        // The stack holds 1 + 10 x 2 = 21 routes. Two of them keep their widget, which leaves 19
        // that are a name with a null widget.
        QCOMPARE(navigator->routes().count(nullptr), 19); // all but the top home and the form beneath

        // Popped down to it, the first route is a home screen again, with a new survey.
        while (navigator->routes().size() > 1)
            navigator->pop();
        // The original widget is gone, so the bottom route has to be built anew when it comes on
        // top; the cast fails if it is left null.
        auto *rebuilt = qobject_cast<HomePage *>(navigator->top());
        QVERIFY(rebuilt);
        QTRY_VERIFY_WITH_TIMEOUT(!rebuilt->serviceList()->model()->isSurveying(), 15000);
        QCOMPARE(rebuilt->serviceList()->model()->serversWithServices().size(), 2);
        QTRY_COMPARE(alive(), 3);
    }

    void toggle_startsStoppedAndStopsRunning() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}});
        ServiceListTitle *list = openList();
        // Drops the survey's own queries, so the calls examined below come from the two presses.
        m_host->clearCalls();
        pressAction(list, 0, 1); // inactive: start
        // Pressed without waiting for the first, so two units of one server are being worked on
        // together.
        pressAction(list, 0, 0); // active: stop
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 1)->actionButton()->text(), QStringLiteral("   _Stop_    "), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "), 10000);
        // The exact arguments are compared. The "--" ends the options, so a unit name is never
        // read as one.
        QVERIFY(m_host->sudoCalls().contains(QStringList{"-S", "systemctl", "start", "--", "db"}));
        QVERIFY(m_host->sudoCalls().contains(QStringList{"-S", "systemctl", "stop", "--", "web"}));
        // The icon of a running unit has the online colour, the reverse of what it had while
        // stopped.
        QCOMPARE(list->tile(0, 1)->refreshButton()->color(),
                 QColor::fromRgba(PayloadCollection::onlineServiceStateColor));
        QCOMPARE(list->tileAnimation(0, 1)->state(), QAbstractAnimation::Running); // the sign that it is done
        // Nothing of this is stored: the snapshot changes only by surveys.
        const QString snapshot = DataBaseTestAccess::prefs(testStore()).string(DataBase::serversData).value();
        QVERIFY(snapshot.contains(QStringLiteral(R"("serviceName":"db","serviceState":"inactive")")));
    }

    void toggle_withoutClearAnswer_leavesTheTile() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"db"}}});
        ServiceListTitle *list = openList();
        // Set after the survey, which has seen the unit as inactive. The press is then the first
        // to meet the unreadable answer.
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("garbled")); // no answer systemd would give
        m_host->clearCalls();
        pressAction(list, 0, 0);
        // One status query shows that the action is followed by a look at the result, and that an
        // unclear answer is not asked for again and again.
        QTRY_VERIFY_WITH_TIMEOUT(statusQueries() == 1, 10000);
        // The icon ends the turn it began at the press; the tile is as it was.
        QTRY_COMPARE_WITH_TIMEOUT(list->tileAnimation(0, 0)->state(), QAbstractAnimation::Stopped, 5000);
        // The mark has to be taken off here too, or the tile would ignore each later press.
        QVERIFY(!list->model()->isWorking(QStringLiteral("127.0.0.1"), QStringLiteral("db")));
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "));
    }

    // "lazy" takes two seconds to start: the icon turns from the press until the verdict, and presses on
    // the tile meanwhile send nothing.
    void busyTile_turnsAndSendsNothingMore() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"lazy"}}});
        ServiceListTitle *list = openList();
        m_host->clearCalls();
        pressAction(list, 0, 0);
        QVERIFY(list->model()->isWorking(QStringLiteral("127.0.0.1"), QStringLiteral("lazy")));
        QCOMPARE(list->tileAnimation(0, 0)->state(), QAbstractAnimation::Running);
        // Waits until the start has reached the host, so the presses below fall into the time it
        // is being worked on.
        QTRY_COMPARE_WITH_TIMEOUT(m_host->systemctlCalls().size(), 1, 5000); // the start is under way
        // Three ways to ask again: the button, the refresh icon and the keyboard. Each has to be
        // turned away while the unit is marked as working.
        pressAction(list, 0, 0);
        QTest::mouseClick(list->tile(0, 0)->refreshButton(), Qt::LeftButton);
        QTest::keyClick(list->tile(0, 0)->actionButton(), Qt::Key_Space);
        // A whole turn is over (two seconds) and the start and the second's pause still run.
        QTRY_VERIFY_WITH_TIMEOUT(list->tileAnimation(0, 0)->currentLoop() >= 1, 5000);
        QVERIFY(list->model()->isWorking(QStringLiteral("127.0.0.1"), QStringLiteral("lazy")));
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(list->tileAnimation(0, 0)->state(), QAbstractAnimation::Stopped, 5000);
        // The whole list is compared: one start and one status. A press that slipped through would
        // show as an extra entry.
        QCOMPARE(m_host->sudoCalls(), (QList<QStringList>{{"-S", "systemctl", "start", "--", "lazy"},
                                                          {"-S", "systemctl", "status", "--", "lazy"}}));
        QCOMPARE(m_host->systemctlCalls().size(), 2);
    }

    void details_openFromTheName_data() {
        QTest::addColumn<int>("key"); // 0: a click
        QTest::newRow("click") << 0;
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void details_openFromTheName() {
        QFETCH(int, key);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "broken"}}});
        ServiceListTitle *list = openList();
        QLabel *name = list->tile(0, 1)->nameLabel();
        if (key == 0) {
            QTest::mouseClick(name, Qt::LeftButton);
        } else {
            name->setFocus();
            QTest::keyClick(name, Qt::Key(key));
        }
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "service details"}));
        QWidget *details = m_app->navigator()->top();
        QCOMPARE(details->findChild<QLabel *>(QStringLiteral("detailsTitleLabel"))->text(), QStringLiteral("broken"));
        QCOMPARE(details->findChild<QLabel *>(QStringLiteral("detailsServerLabel"))->text(),
                 QStringLiteral("Server 127.0.0.1, port %1").arg(m_host->port()));
        QCOMPARE(details->findChild<QLabel *>(QStringLiteral("detailsBootLabel"))->text(),
                 QStringLiteral("Boot: enabled (preset: enabled)"));
        const QString text = details->findChild<QPlainTextEdit *>(QStringLiteral("statusTextEdit"))->toPlainText();
        // As systemctl printed it, sudo's prompt taken out.
        QVERIFY2(text.startsWith(QStringLiteral("\u00d7 broken.service - Test service broken\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("broken.service: Failed with result 'exit-code'.")), qPrintable(text));
        QVERIFY(details->findChild<QPushButton *>(QStringLiteral("restartButton"))->isEnabled());
        AppUnderTest::click(details, "closeButton");
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
    }

    void details_readAgain_showsTheNewText() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        ServiceListTitle *list = openList();
        QTest::mouseClick(list->tile(0, 0)->nameLabel(), Qt::LeftButton);
        QWidget *details = m_app->navigator()->top();
        auto *text = details->findChild<QPlainTextEdit *>(QStringLiteral("statusTextEdit"));
        QVERIFY(text->toPlainText().contains(QStringLiteral("Active: active (running)")));
        // Changed behind the application's back, so the new text can come from nowhere but a fresh
        // query. The old one says active, as checked just above.
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        m_host->clearCalls();
        AppUnderTest::click(details, "readAgainButton");
        // Disabled as soon as it is pressed, so a second press cannot send a second query while
        // the first is out.
        QVERIFY(!details->findChild<QPushButton *>(QStringLiteral("readAgainButton"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().contains(QStringLiteral("Active: inactive (dead)")), 10000);
        QCOMPARE(statusQueries(), 1);
        // The answer serves the list beneath as well: its tile changes without a query of its own,
        // as the count of 1 shows.
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "));
        // Restarting is for a running or failed unit.
        QVERIFY(!details->findChild<QPushButton *>(QStringLiteral("restartButton"))->isEnabled());
        // Waits, since the button may come back slightly after the text.
        QTRY_VERIFY(details->findChild<QPushButton *>(QStringLiteral("readAgainButton"))->isEnabled());
    }

    void details_restart_followsTheVerdict() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"broken"}}});
        ServiceListTitle *list = openList();
        QTest::mouseClick(list->tile(0, 0)->nameLabel(), Qt::LeftButton);
        // Cleared after the survey, so the first recorded call below is the restart.
        m_host->clearCalls();
        AppUnderTest::click(m_app->navigator()->top(), "restartButton");
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "), 10000);
        // Looks at the first call alone, because the check of the result follows it in the same
        // record.
        QCOMPARE(m_host->sudoCalls().first(), (QStringList{"-S", "systemctl", "restart", "--", "broken"}));
        QCOMPARE(m_host->unit(QStringLiteral("broken")), QStringLiteral("active"));
    }

    void details_ofAnUnreachableServer_doNotOpen() {
        storeServers({{QStringLiteral("127.0.0.2"), port(), {"web"}, QStringLiteral("wrong")}});
        ServiceListTitle *list = openList();
        m_app->navigator()->pop(); // the error dialog
        // Called directly, as the grey layer keeps a click from reaching the name of an offline
        // tile. The request has to be refused by the list itself.
        list->openDetails(QStringLiteral("127.0.0.2"), QStringLiteral("web"));
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
    }

    // The button's word decides the action: a failed unit offers a start and a changing one a
    // stop. Each row gives the unit, the systemctl verb, the state on the host afterwards and the
    // button text that follows from it.
    void toggle_ofFailedOrChangingUnit_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("buttonAfter");
        QTest::newRow("failed: start") << "broken"
                                       << "start"
                                       << "active"
                                       << "   _Stop_    ";
        QTest::newRow("changing: stop") << "busy"
                                        << "stop"
                                        << "inactive"
                                        << "   _Start_   ";
    }
    void toggle_ofFailedOrChangingUnit() {
        QFETCH(QString, service);
        QFETCH(QString, action);
        QFETCH(QString, after);
        QFETCH(QString, buttonAfter);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {service}}});
        ServiceListTitle *list = openList();
        m_host->clearCalls();
        pressAction(list, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), buttonAfter, 10000);
        QCOMPARE(m_host->sudoCalls().first(), (QStringList{"-S", "systemctl", action, "--", service}));
        // Asks the host as well, so a tile that changed its text with nothing done would be found
        // out.
        QCOMPARE(m_host->unit(service), after);
        // The tooltip of the failed or changing state has to be cleared, or the tile would go on
        // explaining a trouble that is over.
        QCOMPARE(list->tile(0, 0)->toolTip(), QString()); // running and stopped carry no detail
    }

    // Two causes that a press cannot cure, one on the server and one in the stored name. Each has
    // its own button text, and its tooltip doubles as the message shown on a press.
    void toggle_whenNothingCanBeDone_explainsAndSendsNothing_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("sudoListed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("sudo refused") << "web" << false << "  _Refused_  "
                                      << "velkora-test is not in the sudoers file.";
        QTest::newRow("a stored name that is no unit name")
            << "x;y" << true << "  _Invalid_  " << InputRules::serviceNameRule();
    }
    void toggle_whenNothingCanBeDone_explainsAndSendsNothing() {
        QFETCH(QString, service);
        QFETCH(bool, sudoListed);
        QFETCH(QString, button);
        QFETCH(QString, tooltip);
        // Set before the list opens, because the survey is what discovers that sudo refuses the
        // user.
        m_host->setSudoUserListed(sudoListed);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {service}}});
        ServiceListTitle *list = openList();
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"}); // the server is online: no dialog
        ServiceTile *tile = list->tile(0, 0);
        QCOMPARE(tile->actionButton()->text(), button);
        QCOMPARE(tile->toolTip(), tooltip);
        QVERIFY(near(shownColor(tile->actionButton()), PayloadCollection::blockedServiceStateColor));
        // Cleared so that an empty record afterwards means the press sent nothing.
        m_host->clearCalls();
        pressAction(list, 0, 0);
        // The message may hold more than the explanation, so it is searched and not compared.
        QVERIFY2(m_app->lastMessage().contains(tooltip), qPrintable(m_app->lastMessage()));
        // Watches for 300 ms, as a call would reach the host some time after the press. The plain
        // check that follows states the same fact once the wait is over.
        QVERIFY(nothingHappensWithin(300ms, [&] { return !m_host->sudoCalls().isEmpty(); }));
        QVERIFY(m_host->sudoCalls().isEmpty());
        QCOMPARE(tile->actionButton()->text(), button);
    }

    void toggle_ofMissingService_onlyWarns() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"ghost"}}});
        ServiceListTitle *list = openList();
        m_host->clearCalls();
        pressAction(list, 0, 0);
        // Compared in full, with the trailing space. The message is there straight after the
        // press, since no answer from the host is needed for it.
        QCOMPARE(m_app->lastMessage(),
                 QStringLiteral("Service with name: ghost is not found in 127.0.0.1 control it first "));
        QVERIFY(nothingHappensWithin(300ms, [&] { return !m_host->sudoCalls().isEmpty(); }));
        QVERIFY(m_host->sudoCalls().isEmpty());
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("NotFound"));
    }

    void offlineTile_takesNoPresses() {
        // The wrong password makes the server offline, which puts the grey layer over its tile.
        storeServers({{QStringLiteral("127.0.0.2"), port(), {"web"}, QStringLiteral("wrong")}});
        ServiceListTitle *list = openList();
        m_app->navigator()->pop(); // the error dialog
        ServiceTile *tile = list->tile(0, 0);
        // Presses aimed at the button and the refresh icon land on the grey layer.
        const QPoint onButton = tile->actionButton()->geometry().center();
        const QPoint onRefresh = tile->refreshButton()->geometry().center();
        // childAt() gives the topmost child at a point. This proves that the layer lies above the
        // button, so a real press would land on it; pressAction() would go around it.
        QCOMPARE(tile->childAt(onButton), tile->offlineLayer());
        QTest::mouseClick(tile->childAt(onButton), Qt::LeftButton, {}, onButton);
        QTest::mouseClick(tile->childAt(onRefresh), Qt::LeftButton, {}, onRefresh);
        // Either a turning icon or a message would mean that a press got through. The two checks
        // below tell which of them it was.
        QVERIFY(nothingHappensWithin(300ms, [&] {
            return list->tileAnimation(0, 0)->state() != QAbstractAnimation::Stopped || !m_app->messages().isEmpty();
        }));
        QCOMPARE(list->tileAnimation(0, 0)->state(), QAbstractAnimation::Stopped);
        QVERIFY(m_app->messages().isEmpty());
        // The layer stops the mouse but not the keyboard, so the button must also refuse the
        // focus.
        QCOMPARE(tile->actionButton()->focusPolicy(), Qt::NoFocus);
    }

    void refresh_isIgnoredWhileTheIconTurns() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}, {QStringLiteral("127.0.0.2"), port(), {"db"}}});
        ServiceListTitle *list = openList();
        // Set after the survey, so the tile shows web as running and the refresh meets an answer
        // that says nothing about it.
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("garbled")); // the answer will be "unknown"
        m_host->clearCalls();
        QTest::mouseClick(list->tile(0, 0)->refreshButton(), Qt::LeftButton);
        // The second click comes while the icon turns from the first and has to be dropped.
        QTest::mouseClick(list->tile(0, 0)->refreshButton(), Qt::LeftButton);
        QTest::mouseClick(list->tile(1, 0)->refreshButton(), Qt::LeftButton); // another tile is not held up
        QCOMPARE(list->tileAnimation(0, 0)->state(), QAbstractAnimation::Running);
        QCOMPARE(list->tileAnimation(1, 0)->state(), QAbstractAnimation::Running);
        QTRY_COMPARE_WITH_TIMEOUT(list->tileAnimation(0, 0)->state(), QAbstractAnimation::Stopped, 4000);
        // One query for web, where the second click was dropped, and one for db on the other
        // server.
        QCOMPARE(statusQueries(), 2);
        // "unknown" leaves the tile as it was, though its icon has turned.
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
        // Exactly one whole turn: the icon comes to rest upright, and the dropped click did not
        // lengthen the turn.
        QCOMPARE(list->tile(0, 0)->refreshButton()->turns(), 1.0);
    }

    void longPresses_deleteServiceAndServer() {
        storeServers(
            {{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}, {QStringLiteral("127.0.0.2"), port(), {"web"}}});
        ServiceListTitle *list = openList();
        AppUnderTest::longPress(list->tile(0, 1)->nameLabel());
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("deletion dialog"));
        QCOMPARE(m_app->navigator()->top()->findChild<QLabel *>(QStringLiteral("deletionBodyLabel"))->text(),
                 QStringLiteral("db"));
        AppUnderTest::click(m_app->navigator()->top(), "confirmButton");
        QTRY_COMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "deletion dialog", "HomePage"}));
        ServiceListTitle *newList = m_app->top<HomePage>()->serviceList();
        QTRY_VERIFY_WITH_TIMEOUT(!newList->model()->isSurveying(), 15000);
        QCOMPARE(newList->model()->serversWithServices().at(0).services.size(), 1);

        // A right click opens the header's menu, whose "Delete…" does what a long press does.
        auto *header = newList->findChildren<QPushButton *>(QStringLiteral("serverHeaderButton")).at(1);
        chooseInHeaderMenu(header, "deleteServerAction");
        QCOMPARE(m_app->navigator()->top()->findChild<QLabel *>(QStringLiteral("deletionBodyLabel"))->text(),
                 QStringLiteral("127.0.0.2"));
        AppUnderTest::click(m_app->navigator()->top(), "confirmButton");
        QTRY_COMPARE(m_app->navigator()->routeNames().size(), 5);
        QCOMPARE(awaitTask(testStore().serverRecords()).size(), 1);
    }

    // Opens a server header's menu with a right click, or the context-menu key while it has the focus, and
    // clicks one of its actions.
    static void chooseInHeaderMenu(QWidget *header, const char *action, bool byKey = false,
                                   const QStringList &muteEntries = {QStringLiteral("Mute…")}) {
        if (byKey) {
            header->setFocus(Qt::TabFocusReason);
            // What Qt makes of the context-menu key for the widget that has the focus.
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, header->rect().center(),
                                      header->mapToGlobal(header->rect().center()));
            QApplication::sendEvent(header, &menuKey);
        } else {
            QContextMenuEvent rightClick(QContextMenuEvent::Mouse, header->rect().center(),
                                         header->mapToGlobal(header->rect().center()));
            QApplication::sendEvent(header, &rightClick);
        }
        // A menu closed before deletes itself later.
        const auto shownMenu = [header]() -> QMenu * {
            for (QMenu *menu : header->findChildren<QMenu *>(QStringLiteral("serverMenu"))) {
                if (menu->isVisible())
                    return menu;
            }
            return nullptr;
        };
        QTRY_VERIFY(shownMenu());
        QMenu *menu = shownMenu();
        QStringList texts;
        for (const QAction *shown : menu->actions())
            texts.append(shown->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("Edit…"), QStringLiteral("Delete…")} + muteEntries +
                         QStringList{QString(), QStringLiteral("Reload systemd's units")}));
        auto *chosen = menu->findChild<QAction *>(QLatin1String(action));
        QVERIFY(chosen);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    }

    // "Mute…" in a server's menu mutes it for the time chosen: the store keeps the mute, the server's header
    // and its tiles (not another server's) show the mark, saying until when, and "Unmute" takes it away.
    void headerMenu_mutesTheServer_data() {
        QTest::addColumn<QString>("choice");
        QTest::newRow("for an hour") << "muteForAnHourRadio";
        QTest::newRow("until a time") << "muteUntilRadio";
        QTest::newRow("until unmuted") << "muteUntilUnmutedRadio";
    }
    void headerMenu_mutesTheServer() {
        QFETCH(QString, choice);
        storeServers(
            {{QStringLiteral("127.0.0.1"), port(), {"web"}}, {QStringLiteral("127.0.0.2"), port(), {"web", "db"}}});
        ServiceListTitle *list = openList();
        QuietHours &quiet = m_app->window()->fleetWatch()->quietHours();
        chooseInHeaderMenu(list->header(1), "muteAction");
        QTRY_COMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("mute"));
        QWidget *dialog = m_app->navigator()->top();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("muteTitleLabel"))->text(),
                 QStringLiteral("Mute 127.0.0.2"));
        const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(9, 30));
        auto *until = dialog->findChild<QDateTimeEdit *>(QStringLiteral("muteUntilEdit"));
        QVERIFY(!until->isEnabled());
        dialog->findChild<QRadioButton *>(choice)->click();
        if (choice == QLatin1String("muteUntilRadio")) {
            QVERIFY(until->isEnabled());
            until->setDateTime(tomorrow);
        }
        const QDateTime before = QDateTime::currentDateTimeUtc();
        AppUnderTest::click(dialog, "muteButton");
        QTRY_COMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});

        QCOMPARE(quiet.mutes().size(), 1);
        const Mute mute = quiet.mutes().first();
        QCOMPARE(mute.scope, MuteScope::server(QStringLiteral("127.0.0.2")));
        if (choice == QLatin1String("muteForAnHourRadio")) {
            QVERIFY(mute.until >= before.addSecs(3599) && mute.until <= QDateTime::currentDateTimeUtc().addSecs(3600));
        } else if (choice == QLatin1String("muteUntilRadio")) {
            QCOMPARE(mute.until, tomorrow.toUTC());
            QCOMPARE(QuietHours::untilText(mute, QDateTime::currentDateTimeUtc()),
                     QStringLiteral("Muted until %1").arg(QLocale().toString(tomorrow, QLocale::ShortFormat)));
        } else {
            QCOMPARE(mute.until, std::nullopt);
        }
        QCOMPARE(testStore().storedMutes(), quiet.mutes());
        const auto mark = [](QWidget *holder) { return holder->findChild<MuteMark *>(QStringLiteral("muteMark")); };
        const QString note = QuietHours::untilText(mute, QDateTime::currentDateTimeUtc());
        QVERIFY(!mark(list->header(1))->isHidden());
        QCOMPARE(mark(list->header(1))->toolTip(), note);
        for (int service = 0; service < 2; ++service) {
            QVERIFY(!mark(list->tile(1, service))->isHidden());
            QCOMPARE(mark(list->tile(1, service))->toolTip(), note);
        }
        QVERIFY(mark(list->header(0))->isHidden());
        QVERIFY(mark(list->tile(0, 0))->isHidden());

        chooseInHeaderMenu(list->header(1), "unmuteAction", false, {QStringLiteral("Mute…"), QStringLiteral("Unmute")});
        QTRY_VERIFY(quiet.mutes().isEmpty());
        QVERIFY(mark(list->header(1))->isHidden());
        QVERIFY(mark(list->tile(1, 0))->isHidden());
        QCOMPARE(DataBaseTestAccess::prefs(testStore()).stringList(DataBase::mutes), std::nullopt);
    }

    // "Edit…" opens the add-server form filled in; saving changes the server in its place: its services,
    // its place in the list and the stored snapshot stay, an empty password keeps the stored one, a new
    // one replaces it, and a new address is confirmed first and takes the password and services along.
    // Then a new home screen shows it.
    void headerMenu_editsServerInPlace_data() {
        QTest::addColumn<QString>("address");  // typed over the stored one
        QTest::addColumn<QString>("password"); // typed; empty: left empty
        QTest::addColumn<bool>("byKey");
        QTest::newRow("the user changed, the password left empty") << "127.0.0.2"
                                                                   << "" << false;
        QTest::newRow("a new password, from the menu key") << "127.0.0.2"
                                                           << "new password" << true;
        QTest::newRow("a new address, confirmed") << "127.0.0.5"
                                                  << "" << false;
    }
    void headerMenu_editsServerInPlace() {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(bool, byKey);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}},
                      {QStringLiteral("127.0.0.2"), port(), {"web", "db"}, QStringLiteral("kept password")},
                      {QStringLiteral("127.0.0.3"), port(), {"db"}}});
        ServiceListTitle *list = openList();
        const QString snapshot = DataBaseTestAccess::prefs(testStore()).string(DataBase::serversData).value();
        chooseInHeaderMenu(list->header(1), "editServerAction", byKey);
        auto *form = qobject_cast<AddRemoteServer *>(m_app->navigator()->top());
        QVERIFY(form);
        const auto field = [form](const char *name) { return form->findChild<QLineEdit *>(QLatin1String(name)); };
        QTRY_COMPARE(field("addressEdit")->text(), QStringLiteral("127.0.0.2"));
        QCOMPARE(field("portEdit")->text(), port());
        QCOMPARE(field("userNameEdit")->text(), SshTestHost::kUser);
        QCOMPARE(field("passwordEdit")->text(), QString());
        QVERIFY(form->findChild<QRadioButton *>(QStringLiteral("passwordLoginRadioButton"))->isChecked());

        QTest::keyClicks(field("userNameEdit"), QStringLiteral("2"));
        field("addressEdit")->selectAll();
        QTest::keyClicks(field("addressEdit"), address);
        QTest::keyClicks(field("passwordEdit"), password);
        AppUnderTest::click(form, "addServerButton");
        const bool moves = address != QLatin1String("127.0.0.2");
        if (moves) {
            QTRY_COMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("server error dialog"));
            QVERIFY(m_app->lastMessage() != QStringLiteral("Server updated"));
            QCOMPARE(awaitTask(testStore().serverRecords()).at(1).address, QStringLiteral("127.0.0.2"));
            AppUnderTest::click(m_app->navigator()->top(), "changeAddressButton");
        }
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server updated"));

        const QList<ServerRecord> records = awaitTask(testStore().serverRecords());
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).address, QStringLiteral("127.0.0.1"));
        QCOMPARE(records.at(1).address, address);
        QCOMPARE(records.at(1).userName, SshTestHost::kUser + QStringLiteral("2"));
        QCOMPARE(records.at(1).services, (QStringList{"web", "db"}));
        QCOMPARE(records.at(2).address, QStringLiteral("127.0.0.3"));
        QCOMPARE(DataBaseTestAccess::prefs(testStore()).string(DataBase::serversData).value(), snapshot);
        QCOMPARE(keyringEntry(address), std::optional(password.isEmpty() ? QStringLiteral("kept password") : password));
        QCOMPARE(keyringEntry(QStringLiteral("127.0.0.2")).has_value(), !moves);
        // A new home screen shows the server as it is now: in its place, or, under a new address, as the new
        // server the survey found.
        QTRY_COMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("HomePage"));
        const ServiceListModel *model = m_app->surveyedHomeList()->model();
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->index(row, 0).data(ServiceListModel::ServerIpRole).toString());
        const QStringList expected =
            moves ? QStringList{"127.0.0.1", "127.0.0.3", address} : QStringList{"127.0.0.1", address, "127.0.0.3"};
        QCOMPARE(shown, expected);
        QCOMPARE(model->rowCount(model->index(int(shown.indexOf(address)), 0)), 2);
    }

    // A right click on a tile's name opens its menu: Reload only once systemd says the unit can reload,
    // Reset failed only for a failed unit, and Delete… as a long press does.
    void tileMenu_offersWhatTheUnitCanDo_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("reloadable");
        QTest::addColumn<QStringList>("entries");
        const QStringList always{"Enable…", "Disable…", "Mask…", "Unmask"};
        QTest::newRow("running, cannot reload") << "web" << false << (always + QStringList{"", "Delete…"});
        QTest::newRow("failed, can reload")
            << "broken" << true << (always + QStringList{"Reload", "Reset failed", "", "Delete…"});
    }
    void tileMenu_offersWhatTheUnitCanDo() {
        QFETCH(QString, unit);
        QFETCH(bool, reloadable);
        QFETCH(QStringList, entries);
        if (reloadable)
            mark(unit, QStringLiteral("reloadable"));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {unit}}});
        ServiceListTitle *list = openList();
        m_host->clearCalls();
        QMenu *menu = openTileMenu(list->tile(0, 0));
        QVERIFY(menu);
        QTRY_COMPARE(m_host->systemctlCalls(), (QList<QStringList>{{"show", "-p", "CanReload", "--", unit}}));
        QTRY_COMPARE(shownEntries(menu), entries);
        QVERIFY(m_host->sudoCalls().isEmpty()); // asked without sudo
        choose(menu, "deleteServiceAction");
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("deletion dialog"));
    }

    // Enable and Disable ask first, "and start now" / "and stop now" ticked, sent as --now before "--";
    // Mask asks first with what masking does; the tile follows the verdict read after the action.
    void tileMenu_confirmsThenSendsTheAction_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("now");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("button"); // the tile's button after the verdict
        QTest::newRow("enable and start now") << "db"
                                              << "enableUnitAction" << true << "Enabling starts db at every boot."
                                              << QStringList{"enable", "--now", "--", "db"} << "   _Stop_    ";
        QTest::newRow("enable alone") << "db"
                                      << "enableUnitAction" << false << "Enabling starts db at every boot."
                                      << QStringList{"enable", "--", "db"} << "   _Start_   ";
        QTest::newRow("disable and stop now")
            << "web"
            << "disableUnitAction" << true << "Disabling keeps web from starting at boot."
            << QStringList{"disable", "--now", "--", "web"} << "   _Start_   ";
        QTest::newRow("mask") << "web"
                              << "maskUnitAction" << false
                              << "Masking makes web impossible to start, by hand or at boot, until it is unmasked."
                              << QStringList{"mask", "--", "web"} << "   _Stop_    ";
    }
    void tileMenu_confirmsThenSendsTheAction() {
        QFETCH(QString, unit);
        QFETCH(QString, entry);
        QFETCH(bool, now);
        QFETCH(QString, body);
        QFETCH(QStringList, sent);
        QFETCH(QString, button);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {unit}}});
        ServiceListTitle *list = openList();
        QMenu *menu = openTileMenu(list->tile(0, 0));
        QVERIFY(menu);
        m_host->clearCalls();
        choose(menu, entry.toLatin1().constData());
        QTRY_COMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("unit action confirmation"));
        QWidget *confirmation = m_app->navigator()->top();
        QCOMPARE(confirmation->findChild<QLabel *>(QStringLiteral("unitActionBodyLabel"))->text(), body);
        if (auto *nowBox = confirmation->findChild<QCheckBox *>(QStringLiteral("nowCheckBox"))) {
            QVERIFY(nowBox->isChecked());
            nowBox->setChecked(now);
        }
        QVERIFY(m_host->sudoCalls().isEmpty()); // nothing before the confirmation
        AppUnderTest::click(confirmation, "confirmUnitActionButton");
        QTRY_COMPARE_WITH_TIMEOUT(m_host->sudoCalls().size(), 2, 10000);
        QCOMPARE(m_host->sudoCalls(), (QList<QStringList>{QStringList{"-S", "systemctl"} + sent,
                                                          {"-S", "systemctl", "status", "--", unit}}));
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), button, 10000);
        QVERIFY(m_app->lastMessage().isEmpty());
    }

    // An action systemctl refuses says why in the red bar, in systemctl's words; the tile still follows
    // the status read after it.
    void refusedAction_showsSystemctlsWords_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<QString>("message");
        QTest::newRow("start of a masked unit")
            << "inactive" << true << "db on 127.0.0.1: Failed to start db.service: Unit db.service is masked.";
        QTest::newRow("a start that fails")
            << "failing" << false
            << "db on 127.0.0.1: Job for db.service failed because the control process exited with error code.";
    }
    void refusedAction_showsSystemctlsWords() {
        QFETCH(QString, kind);
        QFETCH(bool, masked);
        QFETCH(QString, message);
        m_host->setUnit(QStringLiteral("db"), kind);
        if (masked)
            mark(QStringLiteral("db"), QStringLiteral("masked"));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"db"}}});
        ServiceListTitle *list = openList();
        m_app->clearMessages();
        pressAction(list, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->lastMessage(), message, 10000);
        QCOMPARE(m_host->sudoCalls().last(), (QStringList{"-S", "systemctl", "status", "--", "db"}));
    }

    // The details' "More…" offers the same menu; Reset failed turns a failed unit inactive.
    void details_more_resetsAFailedUnit() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"broken"}}});
        ServiceListTitle *list = openList();
        QTest::mouseClick(list->tile(0, 0)->nameLabel(), Qt::LeftButton);
        QWidget *details = m_app->navigator()->top();
        AppUnderTest::click(details, "moreActionsButton");
        auto *menu = details->findChild<QMenu *>(QStringLiteral("unitActionMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        m_host->clearCalls();
        choose(menu, "resetFailedUnitAction");
        QTRY_COMPARE_WITH_TIMEOUT(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "), 10000);
        QCOMPARE(m_host->sudoCalls().first(), (QStringList{"-S", "systemctl", "reset-failed", "--", "broken"}));
        QCOMPARE(m_host->unit(QStringLiteral("broken")), QStringLiteral("inactive"));
    }

    // The server's menu has systemd read its unit files again: daemon-reload, no unit named; a refusal
    // says sudo's words.
    void headerMenu_reloadsSystemdsUnits() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        ServiceListTitle *list = openList();
        m_host->clearCalls();
        m_app->clearMessages();
        chooseInHeaderMenu(list->header(0), "reloadUnitsAction");
        QTRY_COMPARE_WITH_TIMEOUT(m_app->lastMessage(),
                                  QStringLiteral("systemd on 127.0.0.1 read its unit files again."), 10000);
        QCOMPARE(m_host->sudoCalls(), (QList<QStringList>{{"-S", "systemctl", "daemon-reload"}}));
        m_host->setSudoUserListed(false);
        chooseInHeaderMenu(list->header(0), "reloadUnitsAction");
        QTRY_COMPARE_WITH_TIMEOUT(m_app->lastMessage(),
                                  QStringLiteral("127.0.0.1: %1 is not in the sudoers file.").arg(SshTestHost::kUser),
                                  10000);
    }

    void answerAfterTheListIsGone_isDropped() {
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("inactive"));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"db"}}});
        ServiceListTitle *list = openList();
        // Becomes null when the list is destroyed, which the plain pointer could not tell.
        QPointer<ServiceListTitle> watched(list);
        pressAction(list, 0, 0);
        // Pressed while the start is still under way, so its answer will find no list to report
        // to.
        AppUnderTest::click(m_app->top<HomePage>(), "refreshButton"); // the list is discarded
        QTRY_VERIFY(watched.isNull());
        // The start is carried out on the host all the same: discarding the list does not call the
        // action back.
        QTRY_COMPARE_WITH_TIMEOUT(m_host->unit(QStringLiteral("db")), QStringLiteral("active"), 5000);
        // The answer arrives, a second after the start, for a list that is gone.
        QVERIFY(nothingHappensWithin(1500ms, [&] { return !m_app->top<HomePage>(); }));
        QVERIFY(m_app->top<HomePage>());
    }
};

// The tests grab and click widgets, so they need a QApplication. The moc output has to be included
// below because the Q_OBJECT class is declared in a source file and not in a header.
VELKORA_TEST_MAIN(TestServiceList, QApplication)
#include "tst_ServiceList.moc"
