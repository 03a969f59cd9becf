#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "FleetLines.h"
#include "FleetSnapshot.h"
#include "HomeListSuite.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/BulkAction.h"
#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/tile/BootMark.h"
#include "screens/tile/BootStateLook.h"
#include "screens/tile/ServiceTile.h"
#include "ui/ElidedButton.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// The items of a results tree, each server followed by its services indented.
QStringList treeLines(const QTreeWidget *tree) {
    QStringList lines;
    for (int s = 0; s < tree->topLevelItemCount(); ++s) {
        const QTreeWidgetItem *server = tree->topLevelItem(s);
        lines.append(server->text(0));
        for (int j = 0; j < server->childCount(); ++j)
            lines.append(QStringLiteral("  ") + server->child(j)->text(0));
    }
    return lines;
}

} // namespace

// The summary line, the filters, the selection and actions on many services, on the home screen.
class TestFleetActions : public HomeListSuite {
    Q_OBJECT

    HomePage *home() const { return m_app->top<HomePage>(); }
    template <typename Widget> Widget *find(const char *objectName) const {
        return m_app->window()->findChild<Widget *>(QLatin1String(objectName));
    }
    QLineEdit *search() const { return find<QLineEdit>("searchLineEdit"); }
    ServiceSelection *selection() const { return home()->selection(); }

    // A home screen over an empty store, given this snapshot.
    ServiceListTitle *listOf(const QList<ServerStatus> &snapshot) {
        storeServers({});
        ServiceListTitle *list = openList();
        list->model()->showSnapshot(snapshot);
        return list;
    }
    // What the list draws: each shown server's header and its tiles, each scrolled into view.
    static QStringList drawnLines(ServiceListTitle *list) {
        QStringList lines;
        for (int s = 0; s < list->shownModel()->rowCount(); ++s) {
            const QString serverIp = list->header(s)->accessibleName();
            for (int j = 0; j < list->shownModel()->rowCount(list->shownModel()->index(s, 0)); ++j)
                lines.append(line(serverIp, list->tile(s, j)->nameLabel()->accessibleName()));
        }
        return lines;
    }
    // The first visible hint of an empty list, or null.
    QLabel *emptyHint(ServiceListTitle *list) const {
        for (QLabel *hint : list->findChildren<QLabel *>(QStringLiteral("emptyListHintLabel"))) {
            if (hint->isVisible())
                return hint;
        }
        return nullptr;
    }
    // The tile of a service of the whole list (no filter on).
    ServiceTile *tileOf(ServiceListTitle *list, QPoint at) { return list->tile(at.x(), at.y()); }
    static int callsOf(const QList<QStringList> &calls, const QStringList &call) { return int(calls.count(call)); }
    // The systemctl calls' actions and units, in the order made.
    QList<QStringList> actionsAndUnits() const {
        QList<QStringList> calls;
        for (const QStringList &call : m_host->systemctlCalls())
            calls.append({call.value(0), call.value(2)});
        return calls;
    }
    // Confirms the action on the chosen services at this pace, and waits for the results.
    QWidget *runAndWaitForResults(const char *actionButton, BulkAction::Pace pace) {
        AppUnderTest::click(home(), actionButton);
        if (m_app->navigator()->routeNames().last() != QLatin1String("bulk confirmation"))
            return nullptr;
        QWidget *confirmation = m_app->navigator()->top();
        if (pace == BulkAction::Pace::OneServerAtATime)
            AppUnderTest::click(confirmation, "oneAtATimeRadioButton");
        AppUnderTest::click(confirmation, "confirmBulkButton");
        return waitForResults();
    }
    // A click on the box of a check box (its middle may lie past its text, where a click does nothing).
    static void tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2)); }
    QWidget *waitForResults() {
        if (!QTest::qWaitFor(
                [this] { return m_app->navigator()->routeNames().last() == QLatin1String("bulk results"); }, 30000))
            return nullptr;
        return m_app->navigator()->top();
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host, loopbackAddresses(4));
        awaitTask(testStore().init());
    }
    void init() {
        if (!m_host)
            return;
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("inactive"));
        m_host->setUnit(QStringLiteral("crashy"), QStringLiteral("failing"));
        for (const char *lazy : {"lazy", "lazy2", "lazy3"})
            m_host->setUnit(QLatin1String(lazy), QStringLiteral("slow-start"));
        m_host->clearCalls();
    }
    void cleanup() { m_app.reset(); }

    // The hidden counts are what the shown rows leave of 4 servers and 9 services. "Problems only"
    // shows 6 services on 3 servers, so it hides 1 server and 3 services.
    void filters_showWhatMatches_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("problemsOnly");
        QTest::addColumn<QString>("figure"); // the summary's button pressed, or none
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("hiddenServers");
        QTest::addColumn<int>("hiddenServices");
        QTest::newRow("no filter") << "" << false << "" << kWholeFleet << 0 << 0;
        QTest::newRow("a service name, in any case")
            << "WEB" << false << ""
            << QStringList{"127.0.0.1 web", "127.0.0.2 web", "127.0.0.3 web", "127.0.0.13 Web-Admin"} << 0 << 5;
        QTest::newRow("part of an address: every service of those servers")
            << "0.0.1" << false << ""
            << QStringList{"127.0.0.1 web", "127.0.0.1 db", "127.0.0.1 cache", "127.0.0.13 Web-Admin", "127.0.0.13 db"}
            << 2 << 4;
        QTest::newRow("problems only: offline servers and services not active")
            << "" << true << "" << QStringList{"127.0.0.1 db",   "127.0.0.1 cache",      "127.0.0.2 web",
                                               "127.0.0.2 mail", "127.0.0.13 Web-Admin", "127.0.0.13 db"}
            << 1 << 3;
        // The filters narrow each other: six services are problems, and two of those are called
        // db.
        QTest::newRow("problems only and a search")
            << "db" << true << "" << QStringList{"127.0.0.1 db", "127.0.0.13 db"} << 2 << 7;
        QTest::newRow("failed") << "" << false << "servicesFailedButton" << QStringList{"127.0.0.1 cache"} << 3 << 8;
        QTest::newRow("servers offline") << "" << false << "serversOfflineButton"
                                         << QStringList{"127.0.0.2 web", "127.0.0.2 mail"} << 3 << 7;
        QTest::newRow("servers online and a search")
            << "api" << false << "serversOnlineButton" << QStringList{"127.0.0.3 api"} << 3 << 8;
        // "Other" takes in what is neither active, inactive nor failed: here the two offline
        // services, the one not found and the one changing. All four are problems as well, so the
        // second filter removes none.
        QTest::newRow("other and problems only")
            << "" << true << "servicesOtherButton"
            << QStringList{"127.0.0.2 web", "127.0.0.2 mail", "127.0.0.13 Web-Admin", "127.0.0.13 db"} << 2 << 5;
        QTest::newRow("nothing matches") << "zzz" << false << "" << QStringList{} << 4 << 9;
        // Each filter alone would show something, but no service is both running and a problem.
        QTest::newRow("running and problems only") << "" << true << "servicesRunningButton" << QStringList{} << 4 << 9;
    }
    // Sets the filters through the controls an operator uses and then compares three results: the
    // rows of the filtered model, the tiles drawn from it and the count of what is hidden.
    void filters_showWhatMatches() {
        QFETCH(QString, search);
        QFETCH(bool, problemsOnly);
        QFETCH(QString, figure);
        QFETCH(QStringList, shown);
        QFETCH(int, hiddenServers);
        QFETCH(int, hiddenServices);
        ServiceListTitle *list = listOf(mixedFleet());
        if (!figure.isEmpty())
            AppUnderTest::click(home(), figure.toLatin1().constData());
        if (problemsOnly)
            AppUnderTest::click(home(), "problemsOnlyButton");
        // The fetched variable search hides the member function of that name, hence this->.
        QTest::keyClicks(this->search(), search);

        QCOMPARE(shownLines(list->shownModel()), shown);
        QCOMPARE(drawnLines(list), shown);
        const bool filtering = !search.isEmpty() || problemsOnly || !figure.isEmpty();
        auto *hidden = find<QLabel>("hiddenCountLabel");
        QCOMPARE(hidden->isVisible(), filtering);
        // Compared without a filter too, when the label is not visible; it must then count 0
        // servers and 0 services.
        QCOMPARE(
            hidden->text(),
            QStringLiteral("%1 servers and %2 services hidden by the filters.").arg(hiddenServers).arg(hiddenServices));
        QLabel *hint = emptyHint(list);
        // The hint has to be there exactly when no row is left, so both a missing and a needless
        // one fail.
        QCOMPARE(hint != nullptr, shown.isEmpty());
        if (hint)
            QVERIFY2(hint->text().contains(QStringLiteral("Nothing matches")), qPrintable(hint->text()));

        // "Show all" clears every filter and every control that set one.
        if (!filtering)
            return;
        AppUnderTest::click(home(), "showAllButton");
        QCOMPARE(drawnLines(list), kWholeFleet);
        QVERIFY(this->search()->text().isEmpty());
        QVERIFY(!find<QPushButton>("problemsOnlyButton")->isChecked());
        // Without a figure there is no button to look up, so the empty name is let through before
        // find is called.
        QVERIFY(figure.isEmpty() || !find<QPushButton>(figure.toLatin1().constData())->isChecked());
        QVERIFY(!hidden->isVisible());
    }

    // Servers and services are counted apart: 3 + 1 makes the 4 servers, and 3 + 1 + 1 + 4 makes
    // the 9 services. The four others are two offline, one not found and one changing.
    void summary_countsEveryFigure() {
        listOf(mixedFleet());
        const QList<std::pair<const char *, QString>> expected{
            {"serversOnlineButton", "3 online"},    {"serversOfflineButton", "1 offline"},
            {"servicesRunningButton", "3 running"}, {"servicesStoppedButton", "1 stopped"},
            {"servicesFailedButton", "1 failed"},   {"servicesOtherButton", "4 other"}};
        for (const auto &[button, text] : expected) {
            auto *figure = find<QPushButton>(button);
            QCOMPARE(figure->text(), text);
            // section takes the text up to the first space, so for "3 online" the accessible name
            // must start with "Show only the 3". The number is thus also there for a screen
            // reader.
            QVERIFY2(figure->accessibleName().startsWith(QStringLiteral("Show only the ") + text.section(u' ', 0, 0)),
                     qPrintable(figure->accessibleName()));
        }
        // One figure at a time: pressing another lets the first go.
        AppUnderTest::click(home(), "servicesFailedButton");
        AppUnderTest::click(home(), "serversOfflineButton");
        QVERIFY(!find<QPushButton>("servicesFailedButton")->isChecked());
        QCOMPARE(home()->serviceListFilter()->figure(), FleetFigure::ServersOffline);
        // Pressing the figure that is on turns it off, and figure() then holds no value.
        AppUnderTest::click(home(), "serversOfflineButton");
        QCOMPARE(home()->serviceListFilter()->figure(), std::nullopt);
    }

    // The details' line in systemd's own words, the preset only where systemd printed one.
    void bootLine_usesSystemdsWords_data() {
        QTest::addColumn<BootState>("boot");
        QTest::addColumn<QString>("line");
        QTest::newRow("enabled") << BootState{UnitFileState::Enabled, UnitPreset::Enabled}
                                 << "Boot: enabled (preset: enabled)";
        QTest::newRow("enabled for this boot") << BootState{UnitFileState::EnabledRuntime, UnitPreset::Disabled}
                                               << "Boot: enabled-runtime (preset: disabled)";
        QTest::newRow("static") << BootState{UnitFileState::Static, std::nullopt} << "Boot: static";
        QTest::newRow("masked") << BootState{UnitFileState::Masked, std::nullopt} << "Boot: masked";
        QTest::newRow("preset ignored") << BootState{UnitFileState::Disabled, UnitPreset::Ignored}
                                        << "Boot: disabled (preset: ignored)";
    }
    void bootLine_usesSystemdsWords() {
        QFETCH(BootState, boot);
        QFETCH(QString, line);
        QCOMPARE(BootStateLook::line(boot), line);
    }

    // How each service boots: a mark beside its state that says it in words, within the trailing column;
    // "running but disabled" in the summary only while there are any; and the "Boot drift" filter.
    void bootState_markSummaryAndFilter() {
        ServiceListTitle *list = listOf(mixedFleet());
        QVERIFY(!find<QPushButton>("servicesRunningDisabledButton")->isVisible());
        QVERIFY(!list->tile(0, 0)->bootMark()->isVisible()); // nothing read says how it boots

        QList<ServerStatus> fleet = mixedFleet();
        const auto boot = [&fleet](int server, int service, UnitFileState file) {
            fleet[server].services[service].bootState = BootState{file, UnitPreset::Enabled};
        };
        boot(0, 0, UnitFileState::Enabled);  // web, running
        boot(0, 1, UnitFileState::Disabled); // db, stopped
        boot(0, 2, UnitFileState::Enabled);  // cache, failed
        boot(2, 0, UnitFileState::Disabled); // web, running
        boot(2, 1, UnitFileState::Static);   // api, running
        list->model()->showSnapshot(fleet);

        const QList<std::tuple<int, int, QString, QString>> marks{
            {0, 0, "Starts at boot", ""},
            {0, 1, "Does not start at boot", ""},
            {0, 2, "Starts at boot", "Started at boot, but not running now."},
            {2, 0, "Does not start at boot", "Running now, but it will not start after a reboot."},
            {2, 1, "Static: started by another unit", ""},
        };
        for (const auto &[server, service, name, drift] : marks) {
            ServiceTile *tile = list->tile(server, service);
            BootMark *mark = tile->bootMark();
            QVERIFY(mark->isVisible());
            QCOMPARE(mark->accessibleName(), name);
            QCOMPARE(mark->accessibleDescription(), drift);
            QCOMPARE(mark->toolTip(), drift.isEmpty() ? name : name + u'\n' + drift);
            QVERIFY(mark->geometry().left() >= tile->width() - ServiceTile::kTrailingWidth);
            QCOMPARE(tile->actionButton()->width(), ServiceTile::kLeadingWidth);
        }
        QVERIFY(!list->tile(3, 1)->bootMark()->isVisible());
        auto *figure = find<QPushButton>("servicesRunningDisabledButton");
        QVERIFY(figure->isVisible());
        QCOMPARE(figure->text(), QStringLiteral("1 running but disabled"));

        AppUnderTest::click(home(), "bootDriftButton");
        QCOMPARE(drawnLines(list), (QStringList{"127.0.0.1 cache", "127.0.0.3 web"}));
        AppUnderTest::click(home(), "showAllButton");
        QVERIFY(!find<QPushButton>("bootDriftButton")->isChecked());
        QCOMPARE(drawnLines(list), kWholeFleet);
        AppUnderTest::click(home(), "servicesRunningDisabledButton");
        QCOMPARE(drawnLines(list), QStringList{"127.0.0.3 web"});
    }

    // With "problems only" on, a stopped service started from its tile stays in view while its icon turns,
    // the summary counts it running as soon as the verdict is in, and it leaves the list once the turn ends.
    void problemsOnly_followsEachAnswer() {
        // init has left web active and db inactive, hence one running and one stopped to begin
        // with.
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}}});
        ServiceListTitle *list = openList();
        QCOMPARE(find<QPushButton>("servicesRunningButton")->text(), QStringLiteral("1 running"));
        QCOMPARE(find<QPushButton>("servicesStoppedButton")->text(), QStringLiteral("1 stopped"));
        AppUnderTest::click(home(), "problemsOnlyButton");
        QCOMPARE(drawnLines(list), QStringList{"127.0.0.1 db"});
        // Tile (0, 0) is db and not web, because the indexes count the rows that the filter
        // leaves.
        QTest::mouseClick(list->tile(0, 0)->actionButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(find<QPushButton>("servicesRunningButton")->text(), QStringLiteral("2 running"),
                                  10000);
        QCOMPARE(find<QPushButton>("servicesStoppedButton")->text(), QStringLiteral("0 stopped"));
        // The verdict is in, but the tile still counts as working until its icon has finished the
        // turn. For that short time the filter has to keep db although it is no longer a problem,
        // so these checks follow at once without waiting.
        QVERIFY(list->model()->isWorking(QStringLiteral("127.0.0.1"), QStringLiteral("db")));
        QCOMPARE(drawnLines(list), QStringList{"127.0.0.1 db"});
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
        // db was the last problem, so the hint for an empty list marks the moment its tile leaves.
        QTRY_VERIFY_WITH_TIMEOUT(emptyHint(list), 5000);
        QVERIFY(!list->model()->isWorking(QStringLiteral("127.0.0.1"), QStringLiteral("db")));
        QCOMPARE(find<QLabel>("hiddenCountLabel")->text(),
                 QStringLiteral("1 servers and 2 services hidden by the filters."));
    }

    // Ctrl+F reaches the search from anywhere on the screen; the list follows each key and still builds only
    // what is in view; Escape clears the search.
    void search_followsEachKeyAndStaysVirtualised() {
        // 300 servers with 5 services each would be 1500 tiles if the list built them all.
        ServiceListTitle *list = listOf(fleetSnapshot(300, 5));
        const auto alive = [this] { return m_app->window()->findChildren<ServiceTile *>().size(); };
        list->header(0)->setFocus(Qt::TabFocusReason);
        // The key goes to the widget with the focus, the first header, and not to the search
        // itself. That shows that the shortcut works from inside the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), search());
        QTest::keyClicks(search(), QStringLiteral("unit1"));
        QCOMPARE(list->shownModel()->rowCount(), 111); // unit1-, unit10- to unit19-, unit100- to unit199-
        // The 111 servers left have 555 services, yet no more than 30 tiles may exist. The check
        // is repeated for a while because tiles no longer needed may go only after further events.
        QTRY_VERIFY2(alive() <= 30, qPrintable(QString::number(alive())));
        // Typed after the text already there, so the search now reads "unit17-". The dash shuts
        // out unit170 to unit179 and leaves one server.
        QTest::keyClicks(search(), QStringLiteral("7-"));
        QCOMPARE(drawnLines(list), (QStringList{"127.0.0.18 unit17-0", "127.0.0.18 unit17-1", "127.0.0.18 unit17-2",
                                                "127.0.0.18 unit17-3", "127.0.0.18 unit17-4"}));
        QTest::keyClick(search(), Qt::Key_Escape);
        QVERIFY(search()->text().isEmpty());
        QCOMPARE(list->shownModel()->rowCount(), 300);
        // This search goes by address and keeps 100 of the 300 servers. Their 500 services must
        // not bring more tiles to life than before.
        QTest::keyClicks(search(), QStringLiteral("127.0.1."));
        QCOMPARE(list->shownModel()->rowCount(), 100);
        QTRY_VERIFY2(alive() <= 30, qPrintable(QString::number(alive())));
    }

    // A point stands for a place in the list: x is the server's row and y the service's row below
    // it, so (2, 1) is api on 127.0.0.3.
    void select_byClicks_data() {
        QTest::addColumn<QList<QPoint>>("ctrlClicks"); // server and service in the whole list
        QTest::addColumn<QPoint>("shiftClick");        // after them; (-1, -1) for none
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("message");
        const QPoint none(-1, -1);
        QTest::newRow("two services on two servers")
            << QList<QPoint>{{0, 0}, {2, 1}} << none << QStringList{"127.0.0.1 web", "127.0.0.3 api"} << "";
        QTest::newRow("a second click lets go")
            << QList<QPoint>{{0, 0}, {2, 1}, {0, 0}} << none << QStringList{"127.0.0.3 api"} << "";
        // From db at (0, 1) to db at (3, 1) the range covers eight services. The two on the
        // offline server and the one systemd does not know are left out, which leaves five.
        QTest::newRow("shift extends from the last, leaving out what cannot act")
            << QList<QPoint>{{0, 1}} << QPoint(3, 1)
            << QStringList{"127.0.0.1 db", "127.0.0.1 cache", "127.0.0.3 web", "127.0.0.3 api", "127.0.0.13 db"}
            << "Left out, as they cannot act: not found by systemd (1), server unreachable (2).";
        // With no earlier click there is no place to extend from, so the range is the clicked tile
        // itself.
        QTest::newRow("shift with nothing chosen before: the one tile")
            << QList<QPoint>{} << QPoint(2, 0) << QStringList{"127.0.0.3 web"} << "";
        QTest::newRow("a tile of an unreachable server is refused with the reason")
            << QList<QPoint>{{1, 0}} << none << QStringList{}
            << "web on 127.0.0.2 cannot be chosen: server unreachable.";
        QTest::newRow("so is one systemd does not know")
            << QList<QPoint>{{3, 0}} << none << QStringList{}
            << "Web-Admin on 127.0.0.13 cannot be chosen: not found by systemd.";
    }
    void select_byClicks() {
        QFETCH(QList<QPoint>, ctrlClicks);
        QFETCH(QPoint, shiftClick);
        QFETCH(QStringList, selected);
        QFETCH(QString, message);
        ServiceListTitle *list = listOf(mixedFleet());
        // Anywhere on the tile: its button, its name, its refresh icon or the grey layer of an offline one.
        for (const QPoint &at : ctrlClicks) {
            ServiceTile *tile = tileOf(list, at);
            // The grey layer lies over an offline tile and would take a real click. mouseClick
            // sends the event straight to the widget it is given, so the one on top has to be
            // picked here.
            QWidget *target = tile->offlineLayer()->isVisible() ? tile->offlineLayer() : tile->actionButton();
            QTest::mouseClick(target, Qt::LeftButton, Qt::ControlModifier);
        }
        if (shiftClick.x() >= 0)
            QTest::mouseClick(tileOf(list, shiftClick)->nameLabel(), Qt::LeftButton, Qt::ShiftModifier);

        QCOMPARE(linesOf(selection()->inListOrder()), selected);
        QCOMPARE(m_app->lastMessage(), message);
        // Nothing was acted on: a chosen tile is only marked.
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
        // A plain click on the button would have started an operation, and one on the name would
        // have opened a page. The modifier has to keep both from happening.
        QVERIFY(!list->model()->isSurveying());
        for (int s = 0; s < list->shownModel()->rowCount(); ++s) {
            for (int j = 0; j < list->shownModel()->rowCount(list->shownModel()->index(s, 0)); ++j) {
                ServiceTile *tile = list->tile(s, j);
                const QString shown = line(list->header(s)->accessibleName(), tile->nameLabel()->accessibleName());
                QVERIFY(
                    !list->model()->isWorking(list->header(s)->accessibleName(), tile->nameLabel()->accessibleName()));
                QCOMPARE(tile->isSelected(), selected.contains(shown));
                QCOMPARE(tile->actionButton()->accessibleName().endsWith(QStringLiteral(", selected")),
                         selected.contains(shown));
                // The pixel lies just past the width of the selection mark, near the top edge, so
                // it shows the tile's background and not the mark.
                if (tile->isSelected())
                    QVERIFY(near(tile->grab().toImage().pixelColor(ServiceTile::kSelectionMarkWidth + 2, 2),
                                 Style::selectedTileColor));
            }
        }
        auto *bar = find<QWidget>("selectionBar");
        QCOMPARE(bar->isVisible(), !selected.isEmpty());
        if (!selected.isEmpty())
            QCOMPARE(find<QLabel>("selectionCountLabel")->text(), QStringLiteral("%1 selected").arg(selected.size()));
    }

    // "Select all shown" takes what the filters leave and what can act; the choice holds while the filters
    // change, and says how much of it they hide. Ctrl+A in the list does the same, Escape lets all go.
    void select_allShown_keepsTheChoiceAcrossFilters() {
        ServiceListTitle *list = listOf(mixedFleet());
        QTest::keyClicks(search(), QStringLiteral("web"));
        AppUnderTest::click(home(), "selectAllShownButton");
        // Four services match "web". The one on the offline server and Web-Admin cannot act, so
        // two are chosen, and the message counts the others by reason.
        QCOMPARE(linesOf(selection()->inListOrder()), (QStringList{"127.0.0.1 web", "127.0.0.3 web"}));
        QCOMPARE(m_app->lastMessage(),
                 QStringLiteral("Left out, as they cannot act: not found by systemd (1), server unreachable (1)."));
        AppUnderTest::click(home(), "showAllButton");
        QCOMPARE(find<QLabel>("selectionCountLabel")->text(), QStringLiteral("2 selected"));
        QVERIFY(list->tile(0, 0)->isSelected());
        // Both chosen services are active, so this filter hides them; they stay chosen and are
        // counted as hidden.
        AppUnderTest::click(home(), "problemsOnlyButton");
        QCOMPARE(find<QLabel>("selectionCountLabel")->text(), QStringLiteral("2 selected (2 hidden)"));

        list->header(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(linesOf(selection()->inListOrder()),
                 (QStringList{"127.0.0.1 web", "127.0.0.1 db", "127.0.0.1 cache", "127.0.0.3 web", "127.0.0.13 db"}));
        // Lets go of the hidden services as well as those in view.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(selection()->isEmpty());
        QVERIFY(!find<QWidget>("selectionBar")->isVisible());
        QVERIFY(!list->tile(0, 0)->isSelected());
    }

    // A confirmed restart of the selection lists every server and service first, then restarts each unit
    // once, all at once, with each tile turning and one bar counting, and ends with each server's verdict.
    void bulkRestart_allAtOnce_restartsEachOnceAndReportsEach() {
        QList<TestServer> servers;
        for (int i = 1; i <= 4; ++i)
            servers.append({QStringLiteral("127.0.0.%1").arg(i), port(), {"lazy", "db"}});
        storeServers(servers);
        ServiceListTitle *list = openList();
        // Drops from the record what opening the list has sent, so that the checks below count the
        // calls of the restart and nothing else.
        m_host->clearCalls();
        QTest::keyClicks(search(), QStringLiteral("lazy"));
        // Each server has a db too, but the search hides it, so one service on each of the four
        // servers is taken.
        AppUnderTest::click(home(), "selectAllShownButton");
        QCOMPARE(selection()->count(), 4);

        AppUnderTest::click(home(), "bulkRestartButton");
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "bulk confirmation"}));
        QWidget *confirmation = m_app->navigator()->top();
        QCOMPARE(confirmation->findChild<QLabel *>(QStringLiteral("bulkConfirmationTitleLabel"))->text(),
                 QStringLiteral("Restart 4 services on 4 servers?"));
        auto *targets = confirmation->findChild<QListWidget *>(QStringLiteral("bulkTargetsList"));
        QStringList listed;
        for (int i = 0; i < targets->count(); ++i)
            listed.append(targets->item(i)->text());
        QCOMPARE(listed, (QStringList{"127.0.0.1 \u2014 lazy", "127.0.0.2 \u2014 lazy", "127.0.0.3 \u2014 lazy",
                                      "127.0.0.4 \u2014 lazy"}));
        auto *confirm = confirmation->findChild<QPushButton *>(QStringLiteral("confirmBulkButton"));
        QCOMPARE(confirm->text(), QStringLiteral("Restart 4"));
        // Return confirms without a further step because the button already has the focus.
        QVERIFY(confirm->hasFocus());
        QVERIFY(m_host->systemctlCalls().isEmpty()); // nothing before the confirmation
        QTest::keyClick(confirm, Qt::Key_Return);

        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
        auto *bar = find<QProgressBar>("bulkProgressBar");
        // The slow start of lazy keeps the run going while the bar, the four tiles and the
        // animation are looked at.
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), 4);
        QCOMPARE(bar->text(), QStringLiteral("Restarting: 0 of 4 done"));
        for (int i = 1; i <= 4; ++i)
            QTRY_VERIFY(list->model()->isWorking(QStringLiteral("127.0.0.%1").arg(i), QStringLiteral("lazy")));
        QCOMPARE(list->tileAnimation(0, 0)->state(), QAbstractAnimation::Running);
        QWidget *results = waitForResults();
        QVERIFY(results);
        QCOMPARE(results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text(),
                 QStringLiteral("Restart: 4 done, 0 failed, 0 not started."));
        QStringList expected;
        for (int i = 1; i <= 4; ++i)
            expected << QStringLiteral("\u2713 127.0.0.%1").arg(i) << QStringLiteral("  \u2713 lazy: active");
        QCOMPARE(treeLines(results->findChild<QTreeWidget *>(QStringLiteral("bulkResultsTree"))), expected);
        // Nothing failed and nothing was left out, so there is nothing to retry.
        QVERIFY(!results->findChild<QPushButton *>(QStringLiteral("retryFailedButton"))->isEnabled());
        QVERIFY(!bar->isVisible());

        // Once per server, and all at once: every restart was sent before the first status read after one.
        const QList<QStringList> calls = actionsAndUnits();
        QCOMPARE(callsOf(calls, {"restart", "lazy"}), 4);
        // One restart and one status read for each of the four servers. Had they run one after the
        // other, the second call would be a status, and the check of the first four would fail.
        QCOMPARE(calls.size(), 8);
        QCOMPARE(calls.mid(0, 4), QList<QStringList>(4, {"restart", "lazy"}));
        // The four lazy units run now, while the db units stay stopped: the summary has taken in
        // the results without a new survey by the operator.
        QCOMPARE(find<QPushButton>("servicesRunningButton")->text(), QStringLiteral("4 running"));
        AppUnderTest::click(results, "closeButton");
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
        QCOMPARE(selection()->count(), 4); // the choice stays for the next action
    }

    // One server at a time stops at the first failure; the results put the failed and the untouched servers
    // first, and "Retry failed" runs the rest at the same pace.
    void bulkRestart_oneAtATime_stopsAtTheFirstFailure() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}},
                      {QStringLiteral("127.0.0.2"), port(), {"crashy"}},
                      {QStringLiteral("127.0.0.3"), port(), {"db"}}});
        openList();
        m_host->clearCalls();
        AppUnderTest::click(home(), "selectAllShownButton");
        QCOMPARE(selection()->count(), 3);
        QWidget *results = runAndWaitForResults("bulkRestartButton", BulkAction::Pace::OneServerAtATime);
        QVERIFY(results);
        QCOMPARE(
            actionsAndUnits(),
            (QList<QStringList>{{"restart", "web"}, {"status", "web"}, {"restart", "crashy"}, {"status", "crashy"}}));
        QCOMPARE(results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text(),
                 QStringLiteral("Restart: 1 done, 1 failed, 1 not started."));
        QCOMPARE(treeLines(results->findChild<QTreeWidget *>(QStringLiteral("bulkResultsTree"))),
                 (QStringList{"\u2717 127.0.0.2",
                              "  \u2717 crashy: failed: Active: failed (Result: exit-code) since Tue 2026-12-15 "
                              "08:00:00 UTC; 2h ago \u2014 Job for crashy.service failed because the control process "
                              "exited with error code.",
                              "\u2013 127.0.0.3", "  \u2013 db: not started, as an earlier one failed",
                              "\u2713 127.0.0.1", "  \u2713 web: active"}));
        auto *retry = results->findChild<QPushButton *>(QStringLiteral("retryFailedButton"));
        QCOMPARE(retry->text(), QStringLiteral("Retry failed (2)"));

        m_host->setUnit(QStringLiteral("crashy"), QStringLiteral("inactive")); // its cause fixed
        m_host->clearCalls();
        QTest::mouseClick(retry, Qt::LeftButton);
        results = waitForResults();
        QVERIFY(results);
        QCOMPARE(results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text(),
                 QStringLiteral("Restart: 2 done, 0 failed, 0 not started."));
        QCOMPARE(
            actionsAndUnits(),
            (QList<QStringList>{{"restart", "crashy"}, {"status", "crashy"}, {"restart", "db"}, {"status", "db"}}));
    }

    // "In batches" is off at first and leaves the pace as it was; on, its options say the plan they make.
    // The run shows each batch with its servers, goes batch after batch, checks each started unit again,
    // stops once a unit failed, and the results say which batch failed and what was never touched; "Retry
    // failed" goes in the same batches. A stop has no wait for units to stay active.
    void bulkRestart_inBatches_stopsAfterTheFailedBatch() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}},
                      {QStringLiteral("127.0.0.2"), port(), {"crashy"}},
                      {QStringLiteral("127.0.0.3"), port(), {"db"}},
                      {QStringLiteral("127.0.0.4"), port(), {"web"}}});
        openList();
        m_host->clearCalls();
        AppUnderTest::click(home(), "selectAllShownButton");
        AppUnderTest::click(home(), "bulkRestartButton");
        QWidget *confirmation = m_app->navigator()->top();
        auto *inBatches = confirmation->findChild<QCheckBox *>(QStringLiteral("inBatchesCheckBox"));
        auto *size = confirmation->findChild<QSpinBox *>(QStringLiteral("batchSizeSpinBox"));
        auto *sizeIn = confirmation->findChild<QComboBox *>(QStringLiteral("batchSizeInComboBox"));
        auto *pause = confirmation->findChild<QSpinBox *>(QStringLiteral("batchPauseSpinBox"));
        auto *wait = confirmation->findChild<QCheckBox *>(QStringLiteral("waitActiveCheckBox"));
        auto *after = confirmation->findChild<QSpinBox *>(QStringLiteral("stillActiveAfterSpinBox"));
        auto *borne = confirmation->findChild<QSpinBox *>(QStringLiteral("failuresBorneSpinBox"));
        auto *plan = confirmation->findChild<QLabel *>(QStringLiteral("batchPlanLabel"));
        auto *oneAtATime = confirmation->findChild<QRadioButton *>(QStringLiteral("oneAtATimeRadioButton"));
        QVERIFY(!inBatches->isChecked());
        QVERIFY(!size->isEnabled());
        QVERIFY(oneAtATime->isEnabled());
        QCOMPARE(size->value(), 1);
        QCOMPARE(sizeIn->currentText(), QStringLiteral("servers"));
        QCOMPARE(pause->text(), QStringLiteral("0 s"));
        QVERIFY(wait->isVisible());
        QVERIFY(wait->isChecked());
        QCOMPARE(after->text(), QStringLiteral("5 s"));
        QCOMPARE(borne->value(), 0);
        tick(inBatches);
        QVERIFY(size->isEnabled());
        QVERIFY(!oneAtATime->isEnabled());
        QCOMPARE(plan->text(), QStringLiteral("Batches: 4, of one server each"));
        sizeIn->setCurrentIndex(1);
        size->setValue(30);
        QCOMPARE(sizeIn->currentText(), QStringLiteral("% of the servers"));
        QCOMPARE(plan->text(), QStringLiteral("Batches: 2, of up to 2 servers each")); // 30% of 4, rounded up
        sizeIn->setCurrentIndex(0);
        size->setValue(1);
        after->setValue(0); // read again at once, to keep the case short
        tick(wait);
        QVERIFY(!after->isEnabled());
        tick(wait);
        QVERIFY(after->isEnabled());
        AppUnderTest::click(confirmation, "confirmBulkButton");

        auto *batch = find<QLabel>("bulkBatchLabel");
        QTRY_VERIFY(batch->isVisible());
        QCOMPARE(batch->text(), QStringLiteral("Batch 1 of 4: 127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(batch->text(), QStringLiteral("Batch 2 of 4: 127.0.0.2"), 10000);
        QWidget *results = waitForResults();
        QVERIFY(results);
        QVERIFY(!batch->isVisible());
        QCOMPARE(results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text(),
                 QStringLiteral("Restart: 2 done, 1 failed, 2 not started."));
        QCOMPARE(results->findChild<QLabel *>(QStringLiteral("bulkBatchesLabel"))->text(),
                 QStringLiteral("Batch 2 of 4 failed: 1 failed, more than the 0 allowed.\n"
                                "Not touched: 2 units on 2 servers"));
        QCOMPARE(treeLines(results->findChild<QTreeWidget *>(QStringLiteral("bulkResultsTree"))),
                 (QStringList{"\u2717 127.0.0.2",
                              "  \u2717 crashy: failed: Active: failed (Result: exit-code) since Tue 2026-12-15 "
                              "08:00:00 UTC; 2h ago \u2014 Job for crashy.service failed because the control process "
                              "exited with error code.",
                              "\u2013 127.0.0.3", "  \u2013 db: not touched, as batch 2 failed", "\u2013 127.0.0.4",
                              "  \u2013 web: not touched, as batch 2 failed", "\u2713 127.0.0.1",
                              "  \u2713 web: active", "  \u2713 db: active"}));
        // The first server's units one after another, each read again before the second batch.
        QCOMPARE(actionsAndUnits(), (QList<QStringList>{{"restart", "web"},
                                                        {"status", "web"},
                                                        {"restart", "db"},
                                                        {"status", "db"},
                                                        {"status", "web"},
                                                        {"status", "db"},
                                                        {"restart", "crashy"},
                                                        {"status", "crashy"}}));

        m_host->setUnit(QStringLiteral("crashy"), QStringLiteral("inactive")); // its cause fixed
        m_host->clearCalls();
        AppUnderTest::click(results, "retryFailedButton");
        QTRY_COMPARE_WITH_TIMEOUT(batch->text(), QStringLiteral("Batch 1 of 3: 127.0.0.2"), 10000);
        results = waitForResults();
        QVERIFY(results);
        QCOMPARE(results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text(),
                 QStringLiteral("Restart: 3 done, 0 failed, 0 not started."));
        QVERIFY(!results->findChild<QLabel *>(QStringLiteral("bulkBatchesLabel"))->isVisible());
        QCOMPARE(callsOf(actionsAndUnits(), {"restart", "crashy"}), 1);
        QCOMPARE(callsOf(actionsAndUnits(), {"status", "crashy"}), 2);
        QCOMPARE(actionsAndUnits().size(), 9);
        AppUnderTest::click(results, "closeButton");

        AppUnderTest::click(home(), "bulkStopButton");
        confirmation = m_app->navigator()->top();
        QVERIFY(!confirmation->findChild<QCheckBox *>(QStringLiteral("waitActiveCheckBox"))->isVisible());
        AppUnderTest::click(confirmation, "cancelButton");
    }

    // Enable, Disable, Reset failed and Reload on many: each confirmed like the others, sent as its own
    // systemctl words, judged by its refusal and the verdict after it.
    void bulk_unitActions_reportEachServer_data() {
        QTest::addColumn<QString>("kind"); // the unit's state on every server before
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("result"); // each server's line, %1 its unit
        QTest::newRow("enable") << "inactive"
                                << "bulkEnableButton"
                                << "Enable 2 services on 2 servers at boot?"
                                << "enable"
                                << "Enable: 2 done, 0 failed, 0 not started."
                                << "\u2713 %1: inactive";
        QTest::newRow("disable") << "active"
                                 << "bulkDisableButton"
                                 << "Disable 2 services on 2 servers at boot?"
                                 << "disable"
                                 << "Disable: 2 done, 0 failed, 0 not started."
                                 << "\u2713 %1: active";
        QTest::newRow("reset failed") << "failed"
                                      << "bulkResetFailedButton"
                                      << "Reset the failed state of 2 services on 2 servers?"
                                      << "reset-failed"
                                      << "Reset failed: 2 done, 0 failed, 0 not started."
                                      << "\u2713 %1: inactive";
        QTest::newRow("reload, refused") << "active"
                                         << "bulkReloadButton"
                                         << "Reload 2 services on 2 servers?"
                                         << "reload"
                                         << "Reload: 0 done, 2 failed, 0 not started."
                                         << "\u2717 %1: active \u2014 Failed to reload %1.service: Job type reload is "
                                            "not applicable for unit %1.service.";
    }
    void bulk_unitActions_reportEachServer() {
        QFETCH(QString, kind);
        QFETCH(QString, button);
        QFETCH(QString, question);
        QFETCH(QString, verb);
        QFETCH(QString, summary);
        QFETCH(QString, result);
        // A unit of its own on each server: the servers are one test host, whose units they share.
        const QStringList units{QStringLiteral("db"), QStringLiteral("cache")};
        const auto removeLinks = qScopeGuard([this, &units] {
            for (const QString &unit : units)
                QFile::remove(m_host->unitFile(unit) + QStringLiteral(".enabled"));
        });
        for (const QString &unit : units) {
            m_host->setUnit(unit, kind);
            if (verb == QLatin1String("disable"))
                QVERIFY(QFile(m_host->unitFile(unit) + QStringLiteral(".enabled")).open(QIODevice::WriteOnly));
        }
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"db"}}, {QStringLiteral("127.0.0.2"), port(), {"cache"}}});
        openList();
        m_host->clearCalls();
        AppUnderTest::click(home(), "selectAllShownButton");
        AppUnderTest::click(home(), button.toLatin1().constData());
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("bulk confirmation"));
        QCOMPARE(m_app->navigator()->top()->findChild<QLabel *>(QStringLiteral("bulkConfirmationTitleLabel"))->text(),
                 question);
        AppUnderTest::click(m_app->navigator()->top(), "confirmBulkButton");
        QWidget *results = waitForResults();
        QVERIFY(results);
        QCOMPARE(results->findChild<QLabel *>(QStringLiteral("bulkResultsTitleLabel"))->text(), summary);
        const QString mark = result.left(1);
        QCOMPARE(treeLines(results->findChild<QTreeWidget *>(QStringLiteral("bulkResultsTree"))),
                 (QStringList{mark + QStringLiteral(" 127.0.0.1"), QStringLiteral("  ") + result.arg(units.at(0)),
                              mark + QStringLiteral(" 127.0.0.2"), QStringLiteral("  ") + result.arg(units.at(1))}));
        QList<QStringList> sent;
        for (const QStringList &call : m_host->sudoCalls()) {
            if (call.value(2) != QLatin1String("status"))
                sent.append(call);
        }
        std::sort(sent.begin(), sent.end()); // all at once: in any order
        QCOMPARE(sent, (QList<QStringList>{{"-S", "systemctl", verb, "--", units.at(1)},
                                           {"-S", "systemctl", verb, "--", units.at(0)}}));
    }

    // A tile that works already keeps its own operation: the action on many reports it busy and sends
    // nothing for it.
    void bulk_leavesABusyTileToItsOwnOperation() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"lazy", "web", "crashy"}}});
        ServiceListTitle *list = openList();
        m_host->clearCalls();
        QTest::mouseClick(list->tile(0, 0)->actionButton(), Qt::LeftButton); // starts lazy, two seconds
        // lazy must still be busy when the bulk action reaches it, which is why this case uses a
        // unit that starts slowly.
        QVERIFY(list->model()->isWorking(QStringLiteral("127.0.0.1"), QStringLiteral("lazy")));
        AppUnderTest::click(home(), "selectAllShownButton");
        QWidget *results = runAndWaitForResults("bulkStopButton", BulkAction::Pace::AllAtOnce);
        QVERIFY(results);
        // One failed service is enough to give the server a cross, although the other two were
        // stopped. The busy service does not keep those two from being handled.
        QCOMPARE(treeLines(results->findChild<QTreeWidget *>(QStringLiteral("bulkResultsTree"))),
                 (QStringList{"\u2717 127.0.0.1", "  \u2717 lazy: lazy on 127.0.0.1 is busy; wait for its answer.",
                              "  \u2713 web: inactive", "  \u2713 crashy: inactive"}));
        // Waits for the tile's own start to end before the calls are counted, so that a stop sent
        // late would still be noticed.
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isWorking(QStringLiteral("127.0.0.1"), QStringLiteral("lazy")), 10000);
        QCOMPARE(callsOf(actionsAndUnits(), {"start", "lazy"}), 1);
        QCOMPARE(callsOf(actionsAndUnits(), {"stop", "lazy"}), 0);
    }

    // "Cancel" starts no further service: the one under way ends, the rest are reported as not started.
    void bulk_cancelStartsNoFurtherService() {
        // Each server has a unit of another name because all calls land in one record; the name
        // tells which server was reached.
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"lazy"}},
                      {QStringLiteral("127.0.0.2"), port(), {"lazy2"}},
                      {QStringLiteral("127.0.0.3"), port(), {"lazy3"}}});
        openList();
        m_host->clearCalls();
        AppUnderTest::click(home(), "selectAllShownButton");
        AppUnderTest::click(home(), "bulkStartButton");
        AppUnderTest::click(m_app->navigator()->top(), "oneAtATimeRadioButton");
        AppUnderTest::click(m_app->navigator()->top(), "confirmBulkButton");
        // Cancelling earlier could end the run before lazy had begun, and the results would then
        // differ.
        QTRY_COMPARE_WITH_TIMEOUT(m_host->systemctlCalls().size(), 1, 10000); // the first start is under way
        AppUnderTest::click(home(), "cancelBulkButton");
        QWidget *results = waitForResults();
        QVERIFY(results);
        QCOMPARE(treeLines(results->findChild<QTreeWidget *>(QStringLiteral("bulkResultsTree"))),
                 (QStringList{"\u2013 127.0.0.2", "  \u2013 lazy2: not started, as the run was cancelled",
                              "\u2013 127.0.0.3", "  \u2013 lazy3: not started, as the run was cancelled",
                              "\u2713 127.0.0.1", "  \u2713 lazy: active"}));
        // The start under way is followed by its status read, so its result is known. lazy2 and
        // lazy3 do not appear at all.
        QCOMPARE(actionsAndUnits(), (QList<QStringList>{{"start", "lazy"}, {"status", "lazy"}}));
    }

    // The results wait for the home screen: a form opened while the action runs keeps the top until the
    // operator comes back.
    void bulk_resultsWaitForTheHomeScreen() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"lazy"}}});
        openList();
        AppUnderTest::click(home(), "selectAllShownButton");
        AppUnderTest::click(home(), "bulkStartButton");
        AppUnderTest::click(m_app->navigator()->top(), "confirmBulkButton");
        BulkAction *bulk = home()->bulkAction();
        QVERIFY(bulk->isRunning());
        m_app->navigator()->push(QStringLiteral("add remote server"));
        // The run has to end while the form is on top; the form must then still be the last route,
        // with no results page above it.
        QTRY_VERIFY_WITH_TIMEOUT(!bulk->isRunning(), 15000);
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "add remote server"}));
        // Going back to the home screen is what brings up the results. They may take a few events
        // to appear, so the next check waits for them.
        m_app->navigator()->pop();
        QTRY_COMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "bulk results"}));
    }

    // Everything above without a mouse: Ctrl+F, typing, Escape, Tab to the filters, Ctrl+Space and
    // Shift+Space on tiles, Tab to the action, Return to confirm, Escape to close the results.
    void keyboard_reachesEverything() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", "db"}},
                      {QStringLiteral("127.0.0.2"), port(), {"web"}},
                      {QStringLiteral("127.0.0.3"), port(), {"web", "db"}}});
        ServiceListTitle *list = openList();
        m_host->clearCalls();
        const auto press = [](int key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        };
        list->header(0)->setFocus(Qt::TabFocusReason);
        press(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search()->accessibleName().contains(QStringLiteral("search")));
        QTest::keyClicks(search(), QStringLiteral("db"));
        QCOMPARE(shownLines(list->shownModel()), (QStringList{"127.0.0.1 db", "127.0.0.3 db"}));
        press(Qt::Key_Escape);
        QCOMPARE(list->shownModel()->rowCount(), 3);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("problemsOnlyButton"));
        QVERIFY(QApplication::focusWidget()->accessibleName().contains(QStringLiteral("problems")));
        press(Qt::Key_Space);
        QCOMPARE(shownLines(list->shownModel()), (QStringList{"127.0.0.1 db", "127.0.0.3 db"}));
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("bootDriftButton"));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("selectAllShownButton"));

        // Ctrl+Space chooses the tile with the focus, Shift+Space every one from there to this one.
        list->tile(0, 0)->actionButton()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space, Qt::ControlModifier);
        list->tile(1, 0)->nameLabel()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(linesOf(selection()->inListOrder()), (QStringList{"127.0.0.1 web", "127.0.0.1 db", "127.0.0.2 web"}));
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"}); // no details opened
        press(Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(selection()->count(), 2);

        // On through the list to the action.
        for (int step = 0; step < 60 && QApplication::focusWidget()->objectName() != QLatin1String("bulkStopButton");
             ++step)
            press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("bulkStopButton"));
        press(Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("confirmBulkButton"));
        QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(), QStringLiteral("Stop 2"));
        press(Qt::Key_Return);
        QVERIFY(waitForResults());
        press(Qt::Key_Escape);
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
        // Both on one server: one after the other.
        QCOMPARE(actionsAndUnits(),
                 (QList<QStringList>{{"stop", "web"}, {"status", "web"}, {"stop", "db"}, {"status", "db"}}));
    }
};

// The cases create widgets, which need a QApplication and not just a QCoreApplication.
VELKORA_TEST_MAIN(TestFleetActions, QApplication)
#include "tst_FleetActions.moc"
