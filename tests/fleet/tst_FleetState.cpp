#include "AwaitTask.h"
#include "FleetLines.h"
#include "FleetSnapshot.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/BootDrift.h"
#include "fleet/DesktopNotifier.h"
#include "fleet/FleetCounts.h"
#include "fleet/ListExport.h"
#include "fleet/RollingPlan.h"
#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceListGroups.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "fleet/TilePress.h"
#include "fleet/UnitChoiceModel.h"
#include "store/InputRules.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimeZone>
#include <memory>

Q_DECLARE_METATYPE(std::optional<FleetFigure>)
Q_DECLARE_METATYPE(std::optional<ServiceAction>)
Q_DECLARE_METATYPE(std::optional<UnitFileState>)
Q_DECLARE_METATYPE(BootDrift)
Q_DECLARE_METATYPE(RollingOptions::Size)

// The home list's state as the fleet library keeps it, fed a snapshot as a survey stores it: what the
// filters show and hide, the summary's figures, what the selection takes and leaves out, and what a
// press on a tile's button asks for; the units the create-service form offers to choose from; and the
// batches of servers an action in batches goes in.
class TestFleetState : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceListModel> m_model;

    using Names = QList<std::pair<QString, QString>>;
    inline static const Names kNames{{QStringLiteral("127.0.0.1"), QStringLiteral("alpha")},
                                     {QStringLiteral("127.0.0.3"), QString()},
                                     {QStringLiteral("127.0.0.13"), QStringLiteral("bravo db")}};

    // Stores the servers with these display names; they go again when the guard given goes.
    [[nodiscard]] static auto storeNames(const Names &names) {
        for (const auto &[address, name] : names)
            awaitTask(testStore().updateServer(address, QStringLiteral("22"), QStringLiteral("u"), {},
                                               LoginMethod::agent(), name));
        return qScopeGuard([names] {
            for (const auto &[address, name] : names)
                awaitTask(testStore().deleteServer(address));
        });
    }

    // An exported file as Python's csv or json module reads it: its rows of cells, the column names first.
    static QList<QStringList> readWithPython(const QByteArray &contents, const char *format) {
        static const QString script =
            QStringLiteral("import csv, io, json, sys\n"
                           "text = sys.stdin.buffer.read().decode('utf-8')\n"
                           "if sys.argv[1] == 'csv':\n"
                           "    rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))\n"
                           "else:\n"
                           "    objects = json.loads(text)\n"
                           "    keys = ['server', 'name', 'groups', 'service', 'state', 'detail', 'lastChange']\n"
                           "    assert all(list(o.keys()) == keys for o in objects), 'keys out of order'\n"
                           "    assert all(isinstance(o['groups'], list) for o in objects), 'groups not a list'\n"
                           "    cell = lambda v: '' if v is None else ', '.join(v) if isinstance(v, list) else v\n"
                           "    rows = [keys] + [[cell(o[k]) for k in keys] for o in objects]\n"
                           "print(json.dumps(rows))\n");
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, QLatin1String(format)});
        python.write(contents);
        python.closeWriteChannel();
        if (!python.waitForFinished(10000) || python.exitCode() != 0) {
            qWarning("python3: %s", python.readAllStandardError().constData());
            return {};
        }
        QList<QStringList> rows;
        for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells.append(cell.toString());
            rows.append(cells);
        }
        return rows;
    }

    // Three servers whose services run or not, each with the boot state its last read gave, or none.
    static QList<ServerStatus> bootFleet() {
        const auto service = [](const char *name, ServiceState state, std::optional<UnitFileState> file) {
            return ServiceStatus{QLatin1String(name),
                                 state,
                                 {},
                                 false,
                                 file ? std::optional(BootState{*file, UnitPreset::Enabled}) : std::nullopt};
        };
        using F = UnitFileState;
        using S = ServiceState;
        return {
            {QStringLiteral("127.0.0.1"),
             ServerState::Online,
             {service("web", S::Active, F::Enabled), service("db", S::Active, F::Disabled),
              service("cache", S::Failed, F::Enabled), service("cron", S::Active, F::Static),
              service("tmp", S::Inactive, F::Disabled)}},
            {QStringLiteral("127.0.0.2"),
             ServerState::Online,
             {service("web", S::Active, F::Masked), service("api", S::Inactive, F::Enabled),
              service("job", S::Active, F::Transient), service("old", S::Active, std::nullopt)}},
            {QStringLiteral("127.0.0.3"), ServerState::Offline, {service("web", S::Offline, std::nullopt)}},
        };
    }

    // mixedFleet()'s servers in their groups: one in two, one in none.
    inline static const QList<std::pair<QString, QStringList>> kGroups{
        {QStringLiteral("127.0.0.1"), {QStringLiteral("web"), QStringLiteral("eu")}},
        {QStringLiteral("127.0.0.2"), {QStringLiteral("web")}},
        {QStringLiteral("127.0.0.3"), {QStringLiteral("db")}},
        {QStringLiteral("127.0.0.13"), {}}};

    // Stores mixedFleet()'s servers in kGroups; they go again when the guard given goes.
    [[nodiscard]] static auto storeGroups() {
        for (const auto &[address, groups] : kGroups) {
            awaitTask(
                testStore().updateServer(address, QStringLiteral("22"), QStringLiteral("u"), {}, LoginMethod::agent()));
            testStore().setGroups(address, groups);
        }
        return qScopeGuard([] {
            for (const auto &[address, groups] : kGroups)
                awaitTask(testStore().deleteServer(address));
        });
    }

    // The grouped list, a line per row: "[web] 2 servers, 1 offline, 1 failed", "(collapsed)" after a collapsed
    // group's, and "127.0.0.1: web db cache" for a server and its shown services.
    static QStringList groupedLines(const ServiceListGroups &groups) {
        QStringList lines;
        for (int r = 0; r < groups.rowCount(); ++r) {
            const QModelIndex row = groups.index(r, 0);
            if (ServiceListGroups::isGroupRow(row)) {
                const QString name = row.data(ServiceListGroups::GroupRole).toString();
                const FleetCounts counts = groups.counts(name);
                lines.append(
                    QStringLiteral("[%1] %2 servers, %3 offline, %4 failed%5")
                        .arg(name.isEmpty() ? QStringLiteral("No group") : name)
                        .arg(counts.value(FleetFigure::ServersOnline) + counts.value(FleetFigure::ServersOffline))
                        .arg(counts.value(FleetFigure::ServersOffline))
                        .arg(counts.value(FleetFigure::ServicesFailed))
                        .arg(row.data(ServiceListGroups::GroupCollapsedRole).toBool() ? QStringLiteral(" (collapsed)")
                                                                                      : QString()));
                continue;
            }
            QStringList services;
            for (int j = 0; j < groups.rowCount(row); ++j)
                services.append(groups.index(j, 0, row).data(ServiceListModel::ServiceNameRole).toString());
            lines.append(row.data(ServiceListModel::ServerIpRole).toString() + QStringLiteral(": ") +
                         services.join(u' '));
        }
        return lines;
    }

    ServiceListModel *modelOf(const QList<ServerStatus> &snapshot) {
        m_model = std::make_unique<ServiceListModel>(testStore());
        m_model->showSnapshot(snapshot);
        return m_model.get();
    }

private slots:
    void initTestCase() { awaitTask(testStore().init()); }
    void cleanup() { m_model.reset(); }

    void filter_showsWhatMatches_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("problemsOnly");
        QTest::addColumn<std::optional<FleetFigure>>("figure");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("hiddenServers");
        QTest::addColumn<int>("hiddenServices");
        const std::optional<FleetFigure> none;
        QTest::newRow("no filter") << "" << false << none << kWholeFleet << 0 << 0;
        QTest::newRow("a service name, in any case")
            << "WEB" << false << none
            << QStringList{"127.0.0.1 web", "127.0.0.2 web", "127.0.0.3 web", "127.0.0.13 Web-Admin"} << 0 << 5;
        QTest::newRow("part of an address: every service of those servers")
            << "0.0.1" << false << none
            << QStringList{"127.0.0.1 web", "127.0.0.1 db", "127.0.0.1 cache", "127.0.0.13 Web-Admin", "127.0.0.13 db"}
            << 2 << 4;
        QTest::newRow("problems only: offline servers and services not active")
            << "" << true << none << QStringList{"127.0.0.1 db",   "127.0.0.1 cache",      "127.0.0.2 web",
                                                 "127.0.0.2 mail", "127.0.0.13 Web-Admin", "127.0.0.13 db"}
            << 1 << 3;
        QTest::newRow("problems only and a search")
            << "db" << true << none << QStringList{"127.0.0.1 db", "127.0.0.13 db"} << 2 << 7;
        QTest::newRow("failed") << "" << false << std::optional(FleetFigure::ServicesFailed)
                                << QStringList{"127.0.0.1 cache"} << 3 << 8;
        QTest::newRow("servers offline") << "" << false << std::optional(FleetFigure::ServersOffline)
                                         << QStringList{"127.0.0.2 web", "127.0.0.2 mail"} << 3 << 7;
        QTest::newRow("servers online and a search")
            << "api" << false << std::optional(FleetFigure::ServersOnline) << QStringList{"127.0.0.3 api"} << 3 << 8;
        QTest::newRow("other and problems only")
            << "" << true << std::optional(FleetFigure::ServicesOther)
            << QStringList{"127.0.0.2 web", "127.0.0.2 mail", "127.0.0.13 Web-Admin", "127.0.0.13 db"} << 2 << 5;
        QTest::newRow("nothing matches") << "zzz" << false << none << QStringList{} << 4 << 9;
        QTest::newRow("running and problems only")
            << "" << true << std::optional(FleetFigure::ServicesRunning) << QStringList{} << 4 << 9;
    }
    void filter_showsWhatMatches() {
        QFETCH(QString, search);
        QFETCH(bool, problemsOnly);
        QFETCH(std::optional<FleetFigure>, figure);
        QFETCH(QStringList, shown);
        QFETCH(int, hiddenServers);
        QFETCH(int, hiddenServices);
        ServiceListFilter filter(modelOf(mixedFleet()));
        QSignalSpy changes(&filter, &ServiceListFilter::shownChanged);
        filter.setSearch(search);
        filter.setProblemsOnly(problemsOnly);
        filter.setFigure(figure);

        QCOMPARE(shownLines(&filter), shown);
        QCOMPARE(filter.hiddenServers(), hiddenServers);
        QCOMPARE(filter.hiddenServices(), hiddenServices);
        const bool filtering = !search.isEmpty() || problemsOnly || figure;
        QCOMPARE(filter.isFiltering(), filtering);
        for (const QString &service : kWholeFleet)
            QCOMPARE(filter.shows(service.section(u' ', 0, 0), service.section(u' ', 1)), shown.contains(service));
        QCOMPARE(changes.isEmpty(), !filtering);

        filter.showAll();
        QCOMPARE(shownLines(&filter), kWholeFleet);
        QVERIFY(!filter.isFiltering());
        QCOMPARE(filter.hiddenServices(), 0);
    }

    // A service drifts when it runs but nothing starts it at boot (or nothing can start it), or when the
    // server starts it at boot and it is down; units that others start, and unknown boot states, never do.
    void bootDrift_followsStateAndBootState_data() {
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<std::optional<UnitFileState>>("file");
        QTest::addColumn<bool>("discovered");
        QTest::addColumn<BootDrift>("drift");
        using F = UnitFileState;
        using S = ServiceState;
        const auto row = [](const char *tag, S state, std::optional<F> file, BootDrift drift, bool found = false) {
            QTest::newRow(tag) << state << file << found << drift;
        };
        row("running, enabled", S::Active, F::Enabled, BootDrift::None);
        row("running, disabled", S::Active, F::Disabled, BootDrift::RunningButDisabled);
        row("running, linked only", S::Active, F::Linked, BootDrift::RunningButDisabled);
        row("running, enabled until the next boot", S::Active, F::EnabledRuntime, BootDrift::RunningButDisabled);
        row("running, masked", S::Active, F::Masked, BootDrift::RunningButMasked);
        row("running, masked until the next boot", S::Active, F::MaskedRuntime, BootDrift::RunningButMasked);
        row("running, static", S::Active, F::Static, BootDrift::None);
        row("running, indirect", S::Active, F::Indirect, BootDrift::None);
        row("running, generated", S::Active, F::Generated, BootDrift::None);
        row("running, transient", S::Active, F::Transient, BootDrift::None);
        row("running, an alias", S::Active, F::Alias, BootDrift::None);
        row("running, a bad unit file", S::Active, F::Bad, BootDrift::None);
        row("running, boot state unknown", S::Active, std::nullopt, BootDrift::None);
        row("stopped, enabled", S::Inactive, F::Enabled, BootDrift::EnabledButDown);
        row("failed, enabled", S::Failed, F::Enabled, BootDrift::EnabledButDown);
        row("stopped, disabled", S::Inactive, F::Disabled, BootDrift::None);
        row("stopped, static", S::Inactive, F::Static, BootDrift::None);
        row("stopped, masked", S::Inactive, F::Masked, BootDrift::None);
        row("starting, enabled", S::Changing, F::Enabled, BootDrift::None);
        row("refused by sudo", S::SudoRefused, std::nullopt, BootDrift::None);
        row("failed, not watched", S::Failed, std::nullopt, BootDrift::None, true);
    }
    void bootDrift_followsStateAndBootState() {
        QFETCH(ServiceState, state);
        QFETCH(std::optional<UnitFileState>, file);
        QFETCH(bool, discovered);
        QFETCH(BootDrift, drift);
        const ServiceStatus service{QStringLiteral("web"),
                                    state,
                                    {},
                                    discovered,
                                    file ? std::optional(BootState{*file, std::nullopt}) : std::nullopt};
        QCOMPARE(BootDrifts::of(service), drift);
        const ServerStatus server{QStringLiteral("127.0.0.1"), ServerState::Online, {service}};
        QCOMPARE(FleetCounts::counts(FleetFigure::ServicesRunningDisabled, server, service),
                 drift == BootDrift::RunningButDisabled);
        QCOMPARE(FleetCounts::of({server}).value(FleetFigure::ServicesRunningDisabled),
                 drift == BootDrift::RunningButDisabled ? 1 : 0);
    }

    void filter_bootDrift_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("problemsOnly");
        QTest::addColumn<bool>("bootDrift");
        QTest::addColumn<std::optional<FleetFigure>>("figure");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("hiddenServers");
        QTest::addColumn<int>("hiddenServices");
        const std::optional<FleetFigure> none;
        const std::optional runningDisabled(FleetFigure::ServicesRunningDisabled);
        QTest::newRow("boot drift") << "" << false << true << none
                                    << QStringList{"127.0.0.1 db", "127.0.0.1 cache", "127.0.0.2 web", "127.0.0.2 api"}
                                    << 1 << 6;
        QTest::newRow("boot drift and a search")
            << "web" << false << true << none << QStringList{"127.0.0.2 web"} << 2 << 9;
        QTest::newRow("boot drift and problems only")
            << "" << true << true << none << QStringList{"127.0.0.1 cache", "127.0.0.2 api"} << 1 << 8;
        QTest::newRow("running but disabled")
            << "" << false << false << runningDisabled << QStringList{"127.0.0.1 db"} << 2 << 9;
        QTest::newRow("running but disabled and boot drift")
            << "" << false << true << runningDisabled << QStringList{"127.0.0.1 db"} << 2 << 9;
        QTest::newRow("running but disabled and problems only")
            << "" << true << false << runningDisabled << QStringList{} << 3 << 10;
    }
    void filter_bootDrift() {
        QFETCH(QString, search);
        QFETCH(bool, problemsOnly);
        QFETCH(bool, bootDrift);
        QFETCH(std::optional<FleetFigure>, figure);
        QFETCH(QStringList, shown);
        QFETCH(int, hiddenServers);
        QFETCH(int, hiddenServices);
        ServiceListFilter filter(modelOf(bootFleet()));
        const QStringList whole = shownLines(&filter);
        filter.setSearch(search);
        filter.setProblemsOnly(problemsOnly);
        filter.setBootDriftOnly(bootDrift);
        filter.setFigure(figure);
        QCOMPARE(shownLines(&filter), shown);
        QCOMPARE(filter.hiddenServers(), hiddenServers);
        QCOMPARE(filter.hiddenServices(), hiddenServices);
        QVERIFY(filter.isFiltering());
        QCOMPARE(FleetCounts::of(bootFleet()).value(FleetFigure::ServicesRunningDisabled), 1);

        filter.showAll();
        QVERIFY(!filter.bootDriftOnly());
        QCOMPARE(shownLines(&filter), whole);
    }

    // A new read that changes only how a service boots moves it into the boot drift filter or out of it.
    void filter_bootDrift_followsANewRead() {
        ServiceListModel *model = modelOf(bootFleet());
        ServiceListFilter filter(model);
        filter.setBootDriftOnly(true);
        QList<ServerStatus> later = bootFleet();
        later[0].services[0].bootState = BootState{UnitFileState::Disabled, UnitPreset::Enabled}; // web
        later[0].services[1].bootState = BootState{UnitFileState::Enabled, UnitPreset::Enabled};  // db
        model->showSnapshot(later);
        QCOMPARE(shownLines(&filter),
                 (QStringList{"127.0.0.1 web", "127.0.0.1 cache", "127.0.0.2 web", "127.0.0.2 api"}));
        QCOMPARE(model->index(0, 0, model->index(0, 0)).data(ServiceListModel::BootStateRole).value<BootState>(),
                 (BootState{UnitFileState::Disabled, UnitPreset::Enabled}));
        QVERIFY(!model->index(3, 0, model->index(1, 0)).data(ServiceListModel::BootStateRole).isValid());
    }

    // The search matches a server's display name as it matches its address; the model gives each server's
    // name, and none for a server stored without one.
    void filter_matchesDisplayNames_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("a name, in any case: every service of that server")
            << "ALPHA" << QStringList{"127.0.0.1 web", "127.0.0.1 db", "127.0.0.1 cache"};
        QTest::newRow("part of a name") << "avo" << QStringList{"127.0.0.13 Web-Admin", "127.0.0.13 db"};
        QTest::newRow("a service name and a server's name")
            << "db" << QStringList{"127.0.0.1 db", "127.0.0.13 Web-Admin", "127.0.0.13 db"};
        QTest::newRow("the address still matches") << "127.0.0.3" << QStringList{"127.0.0.3 web", "127.0.0.3 api"};
        QTest::newRow("the shown form of a name is no name") << "alpha (" << QStringList{};
    }
    void filter_matchesDisplayNames() {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        const auto forget = storeNames(kNames);
        ServiceListModel *model = modelOf(mixedFleet());
        for (const auto &[address, name] : kNames)
            QCOMPARE(model->serverIndex(address).data(ServiceListModel::ServerNameRole).toString(), name);
        QCOMPARE(model->serviceIndex(QStringLiteral("127.0.0.13"), QStringLiteral("db"))
                     .data(ServiceListModel::ServerNameRole)
                     .toString(),
                 QStringLiteral("bravo db"));
        ServiceListFilter filter(model);
        filter.setSearch(search);
        QCOMPARE(shownLines(&filter), shown);
    }

    // The export holds exactly the services the filtered list shows, in its order, and reads back the same
    // through independent readers (Python's csv and json modules); in CSV, a cell a spreadsheet would run
    // as a formula starts with '.
    void export_ofAFilteredList_roundTrips_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("problemsOnly");
        QTest::newRow("everything") << "" << false;
        QTest::newRow("a search") << "db" << false;
        QTest::newRow("problems only") << "" << true;
        QTest::newRow("nothing shown") << "zzz" << false;
    }
    void export_ofAFilteredList_roundTrips() {
        QFETCH(QString, search);
        QFETCH(bool, problemsOnly);
        const auto forget = storeNames({{QStringLiteral("127.0.0.1"), QStringLiteral("=alpha, \"one\"")},
                                        {QStringLiteral("127.0.0.13"), QStringLiteral("bravo db")}});
        testStore().setGroups(QStringLiteral("127.0.0.1"), {QStringLiteral("=eu \"x\""), QStringLiteral("web")});
        QList<ServerStatus> snapshot = mixedFleet();
        snapshot[0].services[2].detail = QStringLiteral("-failed (Result: exit-code)\nsee @journal");
        snapshot[3].services[1].detail = QStringLiteral("+activating, \"start\"");
        ServiceListFilter filter(modelOf(snapshot));
        filter.setSearch(search);
        filter.setProblemsOnly(problemsOnly);
        const QList<ListExport::Row> rows = ListExport::rows(filter);

        QStringList lines;
        QList<QStringList> expected;
        for (const ListExport::Row &row : rows) {
            lines.append(line(row.server, row.service));
            const std::optional<ServiceStatus> status = m_model->service(row.server, row.service);
            QVERIFY(status);
            QCOMPARE(row.state, ServiceStates::word(status->state));
            QCOMPARE(row.detail, status->detail);
            QCOMPARE(row.name, m_model->serverName(row.server));
            QCOMPARE(row.groups, m_model->serverGroups(row.server));
            expected.append({row.server, row.name, row.groups.join(QStringLiteral(", ")), row.service, row.state,
                             row.detail, QString()});
        }
        QCOMPARE(lines, shownLines(&filter));
        const QStringList header{"server", "name", "groups", "service", "state", "detail", "lastChange"};

        QList<QStringList> fromJson = readWithPython(ListExport::encode(rows, ListExport::Format::Json), "json");
        QCOMPARE(fromJson, QList<QStringList>{header} + expected);

        const auto spreadsheetSafe = [](QString cell) {
            return !cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front()) ? u'\'' + cell : cell;
        };
        for (QStringList &row : expected)
            std::transform(row.begin(), row.end(), row.begin(), spreadsheetSafe);
        QCOMPARE(readWithPython(ListExport::encode(rows, ListExport::Format::Csv), "csv"),
                 QList<QStringList>{header} + expected);
    }

    void export_csvCells_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "nginx"
                               << "nginx";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "a\nb"
                                    << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("formula") << "=1+2"
                                 << "'=1+2";
        QTest::newRow("plus") << "+1"
                              << "'+1";
        QTest::newRow("minus") << "-1"
                               << "'-1";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("formula with a comma") << "=A1,B1"
                                              << "\"'=A1,B1\"";
        QTest::newRow("a sign inside") << "a=b"
                                       << "a=b";
    }
    void export_csvCells() {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        const QByteArray text =
            ListExport::csv({{QStringLiteral("127.0.0.1"), {}, {}, cell, QStringLiteral("active"), {}, {}}});
        QCOMPARE(QString::fromUtf8(text),
                 QStringLiteral("server,name,groups,service,state,detail,lastChange\r\n127.0.0.1,,,%1,active,,\r\n")
                     .arg(written));
    }

    // When the watch last saw a service change, in UTC whatever the local zone; null in JSON when it saw none.
    void export_lastChangeIsUtc() {
        const QDateTime at(QDate(2027, 1, 1), QTime(22, 30, 5, 120), QTimeZone(3600));
        const QList<ListExport::Row> rows{
            {QStringLiteral("127.0.0.1"), {}, {}, QStringLiteral("web"), QStringLiteral("active"), {}, at},
            {QStringLiteral("127.0.0.1"), {}, {}, QStringLiteral("db"), QStringLiteral("inactive"), {}, {}}};
        QCOMPARE(QString::fromUtf8(ListExport::csv(rows)).split(QStringLiteral("\r\n")).mid(1),
                 (QStringList{"127.0.0.1,,,web,active,,2027-01-01T21:30:05.120Z", "127.0.0.1,,,db,inactive,,", ""}));
        QCOMPARE(readWithPython(ListExport::json(rows), "json").mid(1),
                 (QList<QStringList>{{"127.0.0.1", "", "", "web", "active", "", "2027-01-01T21:30:05.120Z"},
                                     {"127.0.0.1", "", "", "db", "inactive", "", ""}}));
        QVERIFY(ListExport::json(rows).contains("\"lastChange\": null"));
    }

    void export_formatFollowsTheFileName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("json");
        QTest::newRow("csv") << "/tmp/list.csv" << false;
        QTest::newRow("json") << "/tmp/list.json" << true;
        QTest::newRow("JSON in capitals") << "/tmp/LIST.JSON" << true;
        QTest::newRow("no suffix") << "/tmp/list" << false;
    }
    void export_formatFollowsTheFileName() {
        QFETCH(QString, path);
        QFETCH(bool, json);
        QCOMPARE(ListExport::formatOf(path) == ListExport::Format::Json, json);
    }

    // A desktop notification names a server with a display name "web3 (127.0.0.5)", one without by its
    // address alone, as it always did.
    void notifier_namesServersByTheirNames_data() {
        QTest::addColumn<QList<ServiceChange>>("burst");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        const auto change = [](const char *server, const char *service, ServiceState to) {
            return ServiceChange{{}, QLatin1String(server), QLatin1String(service), ServiceState::Active, to};
        };
        QTest::newRow("a named server's service")
            << QList<ServiceChange>{change("127.0.0.5", "nginx", ServiceState::Inactive)}
            << "nginx stopped on web3 (127.0.0.5)"
            << "nginx stopped on web3 (127.0.0.5)";
        QTest::newRow("a server without a name")
            << QList<ServiceChange>{change("127.0.0.6", "", ServiceState::Offline)} << "127.0.0.6 is offline"
            << "127.0.0.6 is offline";
        QTest::newRow("a burst on one named server")
            << QList<ServiceChange>{change("127.0.0.5", "nginx", ServiceState::Inactive),
                                    change("127.0.0.5", "db", ServiceState::Failed)}
            << "2 services changed on web3 (127.0.0.5)"
            << "nginx stopped on web3 (127.0.0.5)\ndb failed on web3 (127.0.0.5)";
        QTest::newRow("a burst on two servers")
            << QList<ServiceChange>{change("127.0.0.5", "nginx", ServiceState::Inactive),
                                    change("127.0.0.6", "", ServiceState::Offline)}
            << "2 changes on 2 servers"
            << "nginx stopped on web3 (127.0.0.5)\n127.0.0.6 is offline";
    }
    void notifier_namesServersByTheirNames() {
        QFETCH(QList<ServiceChange>, burst);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        const QHash<QString, QString> names{{QStringLiteral("127.0.0.5"), QStringLiteral("web3")}};
        QCOMPARE(DesktopNotifier::summary(burst, names), summary);
        QCOMPARE(DesktopNotifier::body(burst, names), body);
    }

    // A new answer moves a service in or out of what the filter shows, and the counts follow it.
    void filter_followsTheModel() {
        ServiceListModel *model = modelOf(mixedFleet());
        ServiceListFilter filter(model);
        filter.setFigure(FleetFigure::ServicesFailed);
        QList<ServerStatus> later = mixedFleet();
        later[0].services[2].state = ServiceState::Active;
        later[2].services[1].state = ServiceState::Failed;
        model->showSnapshot(later);
        QCOMPARE(shownLines(&filter), QStringList{"127.0.0.3 api"});
        QCOMPARE(FleetCounts::of(later).value(FleetFigure::ServicesRunning), 3);
    }

    // Grouped, the list shows each group's row with the figures of all its servers, then the servers the
    // filter shows of it; a server in two groups shows under both, those in none under "No group", last; a
    // group of which the filter shows nothing is left out, and a collapsed one shows its row alone.
    void grouping_showsEachGroupsServers_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("collapsed");
        QTest::addColumn<QStringList>("lines");
        const QString db = QStringLiteral("[db] 1 servers, 0 offline, 0 failed");
        const QString eu = QStringLiteral("[eu] 1 servers, 0 offline, 1 failed");
        const QString web = QStringLiteral("[web] 2 servers, 1 offline, 1 failed");
        const QString none = QStringLiteral("[No group] 1 servers, 0 offline, 0 failed");
        QTest::newRow("every group") << "" << QStringList{} << QStringList{db,
                                                                           "127.0.0.3: web api",
                                                                           eu,
                                                                           "127.0.0.1: web db cache",
                                                                           web,
                                                                           "127.0.0.1: web db cache",
                                                                           "127.0.0.2: web mail",
                                                                           none,
                                                                           "127.0.0.13: Web-Admin db"};
        QTest::newRow("a collapsed group")
            << "" << QStringList{"web", "nosuch"}
            << QStringList{db,   "127.0.0.3: web api",      eu, "127.0.0.1: web db cache", web + " (collapsed)",
                           none, "127.0.0.13: Web-Admin db"};
        QTest::newRow("No group collapsed") << "" << QStringList{""}
                                            << QStringList{db,
                                                           "127.0.0.3: web api",
                                                           eu,
                                                           "127.0.0.1: web db cache",
                                                           web,
                                                           "127.0.0.1: web db cache",
                                                           "127.0.0.2: web mail",
                                                           none + " (collapsed)"};
        QTest::newRow("a search: the groups of what it shows")
            << "db" << QStringList{} << QStringList{eu, "127.0.0.1: db", web, "127.0.0.1: db", none, "127.0.0.13: db"};
        QTest::newRow("nothing matches") << "zzz" << QStringList{} << QStringList{};
    }
    void grouping_showsEachGroupsServers() {
        QFETCH(QString, search);
        QFETCH(QStringList, collapsed);
        QFETCH(QStringList, lines);
        const auto forget = storeGroups();
        ServiceListModel *model = modelOf(mixedFleet());
        ServiceListFilter filter(model);
        ServiceListGroups groups(model, &filter);
        QAbstractItemModelTester tester(&groups, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString &group : collapsed)
            groups.setCollapsed(group, true);
        filter.setSearch(search);
        QCOMPARE(groupedLines(groups), lines);
        QCOMPARE(model->serverGroups(QStringLiteral("127.0.0.1")), (QStringList{"web", "eu"}));
        model->showSnapshot(mixedFleet()); // a reset: rows laid out again as they were
        QCOMPARE(groupedLines(groups), lines);
        // The list's own roles, a boot state among them, never make a server or a service a group row.
        QList<ServerStatus> booting = mixedFleet();
        for (ServerStatus &server : booting) {
            for (ServiceStatus &service : server.services)
                service.bootState = BootState{UnitFileState::Enabled, UnitPreset::Enabled};
        }
        model->showSnapshot(booting);
        QCOMPARE(groupedLines(groups), lines);
        for (int r = 0; r < groups.rowCount(); ++r) {
            const QModelIndex row = groups.index(r, 0);
            for (int j = 0; j < groups.rowCount(row); ++j)
                QVERIFY(!ServiceListGroups::isGroupRow(groups.index(j, 0, row)));
        }
        for (const QString &group : collapsed)
            groups.setCollapsed(group, false);
        filter.showAll();
        QCOMPARE(groupedLines(groups).size(), 9);
        // A change of one service reaches each of its server's rows, and the figures of every group.
        QSignalSpy changed(&groups, &QAbstractItemModel::dataChanged);
        const QModelIndex db = model->serviceIndex(QStringLiteral("127.0.0.1"), QStringLiteral("db"));
        emit model->dataChanged(db, db, {ServiceListModel::ServiceStateRole});
        QStringList reached;
        for (const QList<QVariant> &signal : std::as_const(changed)) {
            const QModelIndex at = signal.at(0).toModelIndex();
            reached.append(at.parent().isValid() ? QStringLiteral("%1/%2").arg(at.parent().row()).arg(at.row())
                                                 : QString::number(at.row()));
        }
        QCOMPARE(reached, (QStringList{"3/1", "5/1", "0", "2", "4", "7"}));
    }

    // The group filter shows the servers of one group (the empty name: those in none), with the other
    // filters; "Show all" clears it.
    void groupFilter_showsTheGroupsServers_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("problemsOnly");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("web") << "web" << false
                             << QStringList{"127.0.0.1 web", "127.0.0.1 db", "127.0.0.1 cache", "127.0.0.2 web",
                                            "127.0.0.2 mail"};
        QTest::newRow("eu, problems only") << "eu" << true << QStringList{"127.0.0.1 db", "127.0.0.1 cache"};
        QTest::newRow("no group") << "" << false << QStringList{"127.0.0.13 Web-Admin", "127.0.0.13 db"};
        QTest::newRow("a group no server is in") << "nosuch" << false << QStringList{};
        QTest::newRow("names are exact") << "WEB" << false << QStringList{};
    }
    void groupFilter_showsTheGroupsServers() {
        QFETCH(QString, group);
        QFETCH(bool, problemsOnly);
        QFETCH(QStringList, shown);
        const auto forget = storeGroups();
        ServiceListModel *model = modelOf(mixedFleet());
        QCOMPARE(model->groupNames(), (QStringList{"db", "eu", "web"}));
        ServiceListFilter filter(model);
        filter.setProblemsOnly(problemsOnly);
        filter.setGroup(group);
        QVERIFY(filter.isFiltering());
        QCOMPARE(shownLines(&filter), shown);
        filter.showAll();
        QCOMPARE(filter.group(), std::nullopt);
        QCOMPARE(shownLines(&filter), kWholeFleet);
    }

    // "Select all in group" chooses the services the filter shows of the group's servers that can act, each
    // once, also while the group is collapsed, and says what it left out.
    void selectGroup_choosesItsServicesThatCanAct_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("message");
        QTest::newRow("web: the offline server left out")
            << "web"
            << "" << QStringList{"127.0.0.1 web", "127.0.0.1 db", "127.0.0.1 cache"}
            << "Left out, as they cannot act: server unreachable (2).";
        QTest::newRow("db") << "db"
                            << "" << QStringList{"127.0.0.3 web", "127.0.0.3 api"} << "";
        QTest::newRow("no group") << ""
                                  << "" << QStringList{"127.0.0.13 db"}
                                  << "Left out, as they cannot act: not found by systemd (1).";
        QTest::newRow("what the search shows of it")
            << "web"
            << "web" << QStringList{"127.0.0.1 web"} << "Left out, as they cannot act: server unreachable (1).";
    }
    void selectGroup_choosesItsServicesThatCanAct() {
        QFETCH(QString, group);
        QFETCH(QString, search);
        QFETCH(QStringList, selected);
        QFETCH(QString, message);
        const auto forget = storeGroups();
        ServiceListModel *model = modelOf(mixedFleet());
        ServiceListFilter filter(model);
        ServiceListGroups groups(model, &filter);
        ServiceSelection selection(model);
        filter.setSearch(search);
        groups.setCollapsed(group, true);
        QCOMPARE(selection.selectGroup(filter, group), message);
        QCOMPARE(linesOf(selection.inListOrder()), selected);
        // The grouped list itself, with a server under two groups, gives each service once.
        selection.clear();
        groups.setCollapsed(group, false);
        QCOMPARE(selection.selectGroup(groups, group), message);
        QCOMPARE(linesOf(selection.inListOrder()), selected);
    }

    void counts_countEveryFigure() {
        const FleetCounts counts = FleetCounts::of(mixedFleet());
        const QList<std::pair<FleetFigure, int>> expected{
            {FleetFigure::ServersOnline, 3},   {FleetFigure::ServersOffline, 1}, {FleetFigure::ServicesRunning, 3},
            {FleetFigure::ServicesStopped, 1}, {FleetFigure::ServicesFailed, 1}, {FleetFigure::ServicesOther, 4}};
        for (const auto &[figure, value] : expected)
            QCOMPARE(counts.value(figure), value);
        QCOMPARE(FleetCounts::of({}), FleetCounts{});
    }

    void selection_leavesOutWhatCannotAct_data() {
        QTest::addColumn<QStringList>("toggled");
        QTest::addColumn<QString>("extendedTo"); // after them; empty for none
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("message"); // of the last step
        QTest::newRow("two services on two servers") << QStringList{"127.0.0.1 web", "127.0.0.3 api"} << ""
                                                     << QStringList{"127.0.0.1 web", "127.0.0.3 api"} << "";
        QTest::newRow("a second toggle lets go") << QStringList{"127.0.0.1 web", "127.0.0.3 api", "127.0.0.1 web"} << ""
                                                 << QStringList{"127.0.0.3 api"} << "";
        QTest::newRow("extending from the last leaves out what cannot act")
            << QStringList{"127.0.0.1 db"} << "127.0.0.13 db"
            << QStringList{"127.0.0.1 db", "127.0.0.1 cache", "127.0.0.3 web", "127.0.0.3 api", "127.0.0.13 db"}
            << "Left out, as they cannot act: not found by systemd (1), server unreachable (2).";
        QTest::newRow("extending with nothing chosen before: the one service")
            << QStringList{} << "127.0.0.3 web" << QStringList{"127.0.0.3 web"} << "";
        QTest::newRow("a service of an unreachable server is refused with the reason")
            << QStringList{"127.0.0.2 web"} << "" << QStringList{}
            << "web on 127.0.0.2 cannot be chosen: server unreachable.";
        QTest::newRow("so is one systemd does not know")
            << QStringList{"127.0.0.13 Web-Admin"} << "" << QStringList{}
            << "Web-Admin on 127.0.0.13 cannot be chosen: not found by systemd.";
    }
    void selection_leavesOutWhatCannotAct() {
        QFETCH(QStringList, toggled);
        QFETCH(QString, extendedTo);
        QFETCH(QStringList, selected);
        QFETCH(QString, message);
        ServiceListModel *model = modelOf(mixedFleet());
        ServiceSelection selection(model);
        const auto key = [](const QString &service) {
            return ServiceSelection::Key{service.section(u' ', 0, 0), service.section(u' ', 1)};
        };
        QString said;
        for (const QString &service : toggled)
            said = selection.toggle(key(service));
        if (!extendedTo.isEmpty())
            said = selection.extendTo(key(extendedTo), *model);
        QCOMPARE(linesOf(selection.inListOrder()), selected);
        QCOMPARE(said, message);
        QCOMPARE(selection.count(), selected.size());
    }

    // "Select all" takes what a filter shows and can act; the choice holds while the filter changes, and a
    // new answer that leaves a chosen service unable to act lets it go.
    void selection_holdsAcrossFiltersAndFollowsAnswers() {
        ServiceListModel *model = modelOf(mixedFleet());
        ServiceListFilter filter(model);
        ServiceSelection selection(model);
        filter.setSearch(QStringLiteral("web"));
        QCOMPARE(selection.selectAll(filter),
                 QStringLiteral("Left out, as they cannot act: not found by systemd (1), server unreachable (1)."));
        QCOMPARE(linesOf(selection.inListOrder()), (QStringList{"127.0.0.1 web", "127.0.0.3 web"}));
        filter.setProblemsOnly(true);
        QCOMPARE(selection.count(), 2);

        QList<ServerStatus> later = mixedFleet();
        later[2].state = ServerState::Offline;
        for (ServiceStatus &service : later[2].services)
            service.state = ServiceState::Offline;
        model->showSnapshot(later);
        QCOMPARE(linesOf(selection.inListOrder()), QStringList{"127.0.0.1 web"});
        selection.clear();
        QVERIFY(selection.isEmpty());
    }

    void tilePress_followsTheState_data() {
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<std::optional<ServiceAction>>("action");
        QTest::addColumn<QString>("warning");
        QTest::newRow("running: stop") << ServiceState::Active << std::optional(ServiceAction::Stop) << "";
        QTest::newRow("changing: stop") << ServiceState::Changing << std::optional(ServiceAction::Stop) << "";
        QTest::newRow("stopped: start") << ServiceState::Inactive << std::optional(ServiceAction::Start) << "";
        QTest::newRow("failed: start") << ServiceState::Failed << std::optional(ServiceAction::Start) << "";
        QTest::newRow("not found: only a warning")
            << ServiceState::NotFound << std::optional<ServiceAction>()
            << "Service with name: web is not found in 127.0.0.1 control it first ";
        QTest::newRow("refused by sudo: why") << ServiceState::SudoRefused << std::optional<ServiceAction>()
                                              << "sudo on 127.0.0.1 did not run systemctl for web: what it said";
        QTest::newRow("an invalid name: the rule")
            << ServiceState::InvalidName << std::optional<ServiceAction>()
            << QStringLiteral("The service name \"web\" is not sent to 127.0.0.1. ") + InputRules::serviceNameRule();
        QTest::newRow("unknown: refresh first")
            << ServiceState::Unknown << std::optional<ServiceAction>()
            << "The state of web on 127.0.0.1 is unknown; refresh it first. The server said: what it said";
        QTest::newRow("unreachable server: nothing") << ServiceState::Offline << std::optional<ServiceAction>() << "";
    }
    void tilePress_followsTheState() {
        QFETCH(ServiceState, state);
        QFETCH(std::optional<ServiceAction>, action);
        QFETCH(QString, warning);
        const ServerState server = state == ServiceState::Offline ? ServerState::Offline : ServerState::Online;
        const ServiceListModel *model = modelOf(
            {{QStringLiteral("127.0.0.1"), server, {{QStringLiteral("web"), state, QStringLiteral("what it said")}}}});
        const TilePress press = TilePress::of(*model, QStringLiteral("127.0.0.1"), QStringLiteral("web"));
        QCOMPARE(press.action, action);
        QCOMPARE(press.warning, warning);
        // A service no longer in the list takes no press either.
        const TilePress gone = TilePress::of(*model, QStringLiteral("127.0.0.1"), QStringLiteral("db"));
        QVERIFY(!gone.action);
        QVERIFY(gone.warning.isEmpty());
    }

    // Three servers read: a.service on all three, running on two; b.timer on one, not running.
    static UnitCatalogue::Union threeServers() {
        const QByteArray a = "a.service loaded active running A\n";
        UnitCatalogue::Union catalogue;
        catalogue.add(QStringLiteral("127.0.0.2"), UnitCatalogue::readServerUnits(a, "b.timer disabled enabled\n"));
        catalogue.add(QStringLiteral("127.0.0.3"), UnitCatalogue::readServerUnits(a, {}));
        catalogue.add(QStringLiteral("127.0.0.4"),
                      UnitCatalogue::readServerUnits("a.service loaded failed failed A\n", {}));
        return catalogue;
    }

    // The services as "server/unit" words, the batches as "|" between them: whole servers in each batch,
    // servers in the order given, a percentage of the servers rounded up.
    void rollingPlan_batchesWholeServersInOrder_data() {
        QTest::addColumn<QString>("services");
        QTest::addColumn<RollingOptions::Size>("sizeIn");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("batches");
        using Size = RollingOptions::Size;
        QTest::newRow("one server a batch") << "1/a 2/a 3/a 4/a" << Size::Servers << 1 << "1/a | 2/a | 3/a | 4/a";
        QTest::newRow("two a batch, the last short") << "1/a 2/a 3/a" << Size::Servers << 2 << "1/a 2/a | 3/a";
        QTest::newRow("more than there are") << "1/a 2/a" << Size::Servers << 5 << "1/a 2/a";
        QTest::newRow("a server's units together")
            << "1/a 1/b 1/c 2/a 3/a 3/b" << Size::Servers << 2 << "1/a 1/b 1/c 2/a | 3/a 3/b";
        QTest::newRow("a server's scattered units joined at its first")
            << "1/a 2/a 1/b 3/a" << Size::Servers << 1 << "1/a 1/b | 2/a | 3/a";
        QTest::newRow("the list's order, not the addresses'") << "9/a 1/a 5/a" << Size::Servers << 2 << "9/a 1/a | 5/a";
        QTest::newRow("25% of 4 is 1") << "1/a 2/a 3/a 4/a" << Size::PercentOfServers << 25 << "1/a | 2/a | 3/a | 4/a";
        QTest::newRow("30% of 4 rounds up to 2")
            << "1/a 2/a 3/a 4/a" << Size::PercentOfServers << 30 << "1/a 2/a | 3/a 4/a";
        QTest::newRow("50% of 3 rounds up to 2") << "1/a 2/a 3/a" << Size::PercentOfServers << 50 << "1/a 2/a | 3/a";
        QTest::newRow("1% of 3 is at least 1") << "1/a 2/a 3/a" << Size::PercentOfServers << 1 << "1/a | 2/a | 3/a";
        QTest::newRow("0% is at least 1 too") << "1/a 2/a" << Size::PercentOfServers << 0 << "1/a | 2/a";
        QTest::newRow("100% is one batch") << "1/a 1/b 2/a" << Size::PercentOfServers << 100 << "1/a 1/b 2/a";
        QTest::newRow("percent of servers, not of units")
            << "1/a 1/b 1/c 1/d 2/a" << Size::PercentOfServers << 50 << "1/a 1/b 1/c 1/d | 2/a";
        QTest::newRow("nothing chosen, no batch") << "" << Size::Servers << 1 << "";
    }
    void rollingPlan_batchesWholeServersInOrder() {
        QFETCH(QString, services);
        QFETCH(RollingOptions::Size, sizeIn);
        QFETCH(int, size);
        QFETCH(QString, batches);
        const auto key = [](const QString &word) {
            const QStringList parts = word.split(QLatin1Char('/'));
            return RollingPlan::Key(QStringLiteral("127.0.0.") + parts.at(0), parts.at(1));
        };
        QList<RollingPlan::Key> given;
        for (const QString &word : services.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            given.append(key(word));
        RollingOptions options;
        options.sizeIn = sizeIn;
        options.size = size;
        const RollingPlan plan = RollingPlan::of(given, options);
        QStringList shown;
        for (const RollingPlan::Batch &batch : plan.batches) {
            QStringList words;
            QStringList servers;
            for (const RollingPlan::Key &service : batch.services) {
                words.append(service.first.mid(QStringLiteral("127.0.0.").size()) + QLatin1Char('/') + service.second);
                if (!servers.contains(service.first))
                    servers.append(service.first);
            }
            QCOMPARE(batch.servers, servers);
            shown.append(words.join(QLatin1Char(' ')));
        }
        QCOMPARE(shown.join(QStringLiteral(" | ")), batches);
    }
    // The run goes on while no more units than borne have failed.
    void rollingPlan_goesOnWhileFailuresAreBorne_data() {
        QTest::addColumn<int>("borne");
        QTest::addColumn<int>("failed");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("none borne, none failed") << 0 << 0 << true;
        QTest::newRow("none borne, one failed") << 0 << 1 << false;
        QTest::newRow("two borne, two failed") << 2 << 2 << true;
        QTest::newRow("two borne, three failed") << 2 << 3 << false;
    }
    void rollingPlan_goesOnWhileFailuresAreBorne() {
        QFETCH(int, borne);
        QFETCH(int, failed);
        QFETCH(bool, goesOn);
        RollingOptions options;
        options.failuresBorne = borne;
        QCOMPARE(RollingPlan::goesOn(options, failed), goesOn);
    }

    void unitChoice_keepsTheModelContract() {
        UnitChoiceModel model;
        const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCatalogue(threeServers());
        QVERIFY(model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!model.setData(model.index(1), QStringLiteral("renamed"), Qt::EditRole));
        model.setCatalogue(UnitCatalogue::Union());
        QCOMPARE(model.rowCount(), 0);
        model.setCatalogue(threeServers());
        QCOMPARE(model.rowCount(), 2);
    }

    void unitChoice_saysWhereEachUnitIsAndRuns() {
        UnitChoiceModel model;
        model.setCatalogue(threeServers());
        QCOMPARE(model.index(0).data().toString(), QString::fromUtf8("a.service \u2014 on 3 of 3, 2 running"));
        QCOMPARE(model.index(1).data().toString(), QString::fromUtf8("b.timer \u2014 on 1 of 3, 0 running"));
        QCOMPARE(model.index(0).data(UnitChoiceModel::NameRole).toString(), QStringLiteral("a.service"));
        QCOMPARE(model.index(1).data(UnitChoiceModel::ServersRole).toStringList(), QStringList{"127.0.0.2"});
        QCOMPARE(model.index(0).data(UnitChoiceModel::RunningRole).toInt(), 2);
        QCOMPARE(model.index(0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
        QVERIFY(model.flags(model.index(0)).testFlag(Qt::ItemIsUserCheckable));
    }

    void unitChoice_givesTheCheckedUnitsWithTheirServers() {
        UnitChoiceModel model;
        model.setCatalogue(threeServers());
        QSignalSpy changed(&model, &UnitChoiceModel::chosenChanged);
        QVERIFY(model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole)); // already: no change
        QCOMPARE(changed.count(), 2);
        QList<UnitCatalogue::CataloguedUnit> chosen = model.chosen();
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen.at(0).name, QStringLiteral("a.service"));
        QCOMPARE(chosen.at(0).servers, (QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
        QCOMPARE(chosen.at(1).name, QStringLiteral("b.timer"));
        QVERIFY(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
        chosen = model.chosen();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).name, QStringLiteral("b.timer"));
        model.setCatalogue(threeServers()); // a new reading checks nothing
        QVERIFY(model.chosen().isEmpty());
    }
};

VELKORA_TEST_MAIN(TestFleetState, QCoreApplication)
#include "tst_FleetState.moc"
