// Surveys N servers with M services each on the SSH test host and prints the wall time and the
// longest stall of the user-interface thread's event loop during the survey. With --unreachable N,
// the home screen (real widgets, offscreen) surveys N servers at refused loopback ports; with --list
// N, a home screen shows a snapshot of N reachable-looking servers and is scrolled; with --round-trips K
// and --unreachable N, the memory after K round trips through a form; with --keyring-reads N, it counts
// the keyring lookups of one tile refresh among N stored servers; with --filter N, a home screen shows a
// snapshot of N servers in mixed states and is searched and filtered; with --bulk, the home screen surveys
// the servers and restarts one service on every one of them at once; with --home, the home screen surveys
// the servers. Prints figures only.
#include "AwaitTask.h"
#include "FleetSnapshot.h"
#include "ProcessFigures.h"
#include "RunUntil.h"
#include "SshTestHost.h"
#include "StallMeter.h"
#include "TestHome.h"
#include "TestStore.h"
#include "app/AppRoutes.h"
#include "app/MyApp.h"
#include "fleet/BulkAction.h"
#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "remote/CheckServicesState.h"
#include "remote/ServiceVerdicts.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace ProcessFigures;

// The n-th of many loopback addresses, 127.0.1.1 onwards.
static QString loopbackAddress(int n) {
    return QStringLiteral("127.0.%1.%2").arg(1 + n / 250).arg(n % 250 + 1);
}

// Stores N servers at one refused loopback port with services svc0, svc1, …; gives the port.
static QString storeUnreachableServers(DataBase &db, int servers, int services) {
    awaitTask(db.init());
    const QString port = QString::number(SshTestHost::freePort());
    for (int i = 0; i < servers; ++i) {
        awaitTask(db.updateServerList(loopbackAddress(i), port, SshTestHost::kUser, SshTestHost::kPassword));
        for (int s = 0; s < services; ++s)
            awaitTask(db.updateServiceList({loopbackAddress(i)}, QStringLiteral("svc%1").arg(s)));
    }
    return port;
}

// The real window's home screen surveys the stored servers `runs` times, each time a new window. Time runs
// from the window's creation until its list shows the last server.
static int homeSurveyBench(qsizetype servers, int runs) {
    QList<double> walls, cpus;
    StallMeter::Figures worst;
    for (int run = 1; run <= runs; ++run) {
        StallMeter stalls;
        QElapsedTimer wall;
        const double cpuBefore = cpuSeconds();
        stalls.start();
        wall.start();
        MyApp window(testStore());
        window.show();
        ServiceListTitle *list = qobject_cast<HomePage *>(window.navigator()->top())->serviceList();
        runUntil(
            [&] { return !list->model()->isSurveying() && list->model()->serversWithServices().size() == servers; },
            std::chrono::minutes(10));
        walls.append(double(wall.nsecsElapsed()) / 1e9);
        cpus.append(cpuSeconds() - cpuBefore);
        const StallMeter::Figures stall = stalls.stop();
        worst.longestStallMs = std::max(worst.longestStallMs, stall.longestStallMs);
        worst.longestBusyMs = std::max(worst.longestBusyMs, stall.longestBusyMs);
        const QStringList routes = window.navigator()->routeNames();
        const auto dialogs = routes.count(QStringLiteral("server error dialog"));
        std::printf("run %d: last server recorded and shown after %.2f s, %.2f CPU s, longest event-loop stall "
                    "%.2f ms, longest UI-thread work between two ticks %.2f ms (ending %.2f s in), %lld servers "
                    "shown, %lld error dialogs on screen, %lld failed\n",
                    run, walls.last(), cpus.last(), stall.longestStallMs, stall.longestBusyMs,
                    stall.longestBusyAtMs / 1000, qlonglong(list->model()->serversWithServices().size()),
                    qlonglong(dialogs), qlonglong(dialogs));
    }
    std::printf("RESULT wall=%.3f cpu=%.3f stall=%.2f busy=%.2f rss_kb=%ld\n", median(walls), median(cpus),
                worst.longestStallMs, worst.longestBusyMs, peakRssKb());
    return 0;
}

// N servers at a refused loopback port, each with `services` services; the real window's home screen
// surveys them.
static int unreachableBench(int servers, int services, int runs) {
    DataBase &db = testStore();
    const QString port = storeUnreachableServers(db, servers, services);
    std::printf("unreachable servers=%d services=%d port=%s\n", servers, services, qPrintable(port));
    // What the survey spends reading the passwords before it contacts any server.
    QElapsedTimer keyring;
    keyring.start();
    awaitTask(db.getServerList(), std::chrono::minutes(5));
    std::printf("reading the stored servers and their %d passwords from the keyring: %.2f s\n", servers,
                double(keyring.nsecsElapsed()) / 1e9);
    return homeSurveyBench(servers, runs);
}

// N servers at a refused loopback port: the real window's home screen surveys them, then `trips` round
// trips home → form → home follow (a form's home button pushes a new home screen over it, which
// surveys again; its error dialogs are closed at once). Prints the resident memory after each trip.
static int roundTripsBench(int servers, int services, int trips) {
    storeUnreachableServers(testStore(), servers, services);
    std::printf("round trips servers=%d services=%d trips=%d\n", servers, services, trips);
    MyApp window(testStore());
    window.show();
    const auto surveyTheTopHome = [&] {
        HomePage *home = nullptr;
        for (QWidget *route : window.navigator()->routes())
            home = qobject_cast<HomePage *>(route) ? qobject_cast<HomePage *>(route) : home;
        ServiceListTitle *list = home->serviceList();
        runUntil(
            [&] { return !list->model()->isSurveying() && list->model()->serversWithServices().size() == servers; },
            std::chrono::minutes(10));
        if (auto *closeAll = window.navigator()->top()->findChild<QAbstractButton *>(QStringLiteral("closeAllButton")))
            closeAll->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    surveyTheTopHome();
    long first = 0;
    for (int trip = 1; trip <= trips; ++trip) {
        const QString form =
            trip % 2 ? QStringLiteral("add remote server") : QStringLiteral("CreateServiceStopStarter");
        window.navigator()->push(form)->findChild<QAbstractButton *>(QStringLiteral("homeButton"))->click();
        surveyTheTopHome();
        const long rss = currentRssKb();
        first = trip == 1 ? rss : first;
        std::printf("trip %d: %lld routes, %lld tiles alive, RSS %.1f MiB\n", trip,
                    qlonglong(window.navigator()->routes().size()),
                    qlonglong(window.findChildren<ServiceTile *>().size()), double(rss) / 1024);
    }
    const long last = currentRssKb();
    std::printf("RESULT rss_first_kb=%ld rss_last_kb=%ld ratio=%.3f\n", first, last, double(last) / double(first));
    return 0;
}

// A home screen over an empty store shows a snapshot of N online servers with `services` services
// each (running and stopped by turns): the UI-thread time to build the list and paint the window, and
// the longest UI-thread time of one scroll step (a tenth of a page) painted, through the whole list.
static int listBench(int servers, int services, int runs) {
    awaitTask(testStore().init());
    QList<ServerStatus> snapshot;
    for (int i = 0; i < servers; ++i) {
        ServerStatus server{loopbackAddress(i), ServerState::Online, {}};
        for (int s = 0; s < services; ++s)
            server.services.append(
                {QStringLiteral("svc%1").arg(s), s % 2 ? ServiceState::Active : ServiceState::Inactive, {}});
        snapshot.append(std::move(server));
    }
    std::printf("list servers=%d services=%d\n", servers, services);
    QList<double> builds, scrolls;
    for (int run = 1; run <= runs; ++run) {
        MyApp window(testStore());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "the window was not exposed\n");
        ServiceListTitle *list = qobject_cast<HomePage *>(window.navigator()->top())->serviceList();
        runUntil([&] { return !list->model()->isSurveying(); }, std::chrono::seconds(10));
        double start = threadCpuMs();
        list->model()->showSnapshot(snapshot);
        window.repaint();
        builds.append(threadCpuMs() - start);
        auto *scroll = list->findChild<QScrollArea *>(QStringLiteral("serviceListScrollArea"));
        QScrollBar *bar = scroll->verticalScrollBar();
        const int step = std::max(1, bar->pageStep() / 10);
        double longest = 0;
        for (int value = 0, steps = 0; value <= bar->maximum() && steps < 100000; value += step, ++steps) {
            start = threadCpuMs();
            bar->setValue(value);
            window.repaint();
            QCoreApplication::processEvents();
            longest = std::max(longest, threadCpuMs() - start);
        }
        scrolls.append(longest);
        std::printf("run %d: build and paint %.1f ms, longest scroll step %.2f ms over %d px\n", run, builds.last(),
                    longest, bar->maximum());
    }
    std::printf("RESULT build_ms=%.1f scroll_ms=%.2f rss_kb=%ld\n", median(builds), median(scrolls), peakRssKb());
    return 0;
}

// A home screen over an empty store shows a snapshot of N servers with `services` services each, every
// fourth server offline and the others' services in every state by turns: the UI-thread time from a key
// typed into the search, or a press on a filter, until the window is painted again. The keys type an
// address and a service name and take them back letter by letter; the presses turn "problems only" and
// each figure of the summary on and off.
static int filterBench(int servers, int services, int runs) {
    awaitTask(testStore().init());
    const QList<ServerStatus> snapshot = fleetSnapshot(servers, services);
    std::printf("filter servers=%d services=%d\n", servers, services);
    QList<double> keys, toggles;
    for (int run = 1; run <= runs; ++run) {
        MyApp window(testStore());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "the window was not exposed\n");
        auto *home = qobject_cast<HomePage *>(window.navigator()->top());
        ServiceListTitle *list = home->serviceList();
        runUntil([&] { return !list->model()->isSurveying(); }, std::chrono::seconds(10));
        list->model()->showSnapshot(snapshot);
        window.repaint();
        const auto timed = [&](QList<double> &into, const std::function<void()> &step) {
            const double start = threadCpuMs();
            step();
            window.repaint();
            QCoreApplication::processEvents();
            into.append(threadCpuMs() - start);
        };
        auto *search = home->findChild<QLineEdit *>(QStringLiteral("searchLineEdit"));
        QList<double> runKeys, runToggles;
        for (const QString &typed : {QStringLiteral("127.0.1.5"), QStringLiteral("unit12-")}) {
            for (const QChar key : typed)
                timed(runKeys, [&] { QTest::keyClicks(search, QString(key)); });
            for (qsizetype i = 0; i < typed.size(); ++i)
                timed(runKeys, [&] { QTest::keyClick(search, Qt::Key_Backspace); });
        }
        const QStringList buttons{"problemsOnlyButton",    "serversOnlineButton",   "serversOfflineButton",
                                  "servicesRunningButton", "servicesStoppedButton", "servicesFailedButton",
                                  "servicesOtherButton"};
        for (const QString &name : buttons) {
            auto *button = home->findChild<QPushButton *>(name);
            for (int press = 0; press < 2; ++press)
                timed(runToggles, [&] { button->click(); });
        }
        std::printf("run %d: per key median %.2f ms, longest %.2f ms (%lld keys); per filter press median %.2f ms, "
                    "longest %.2f ms (%lld presses); %lld tiles alive\n",
                    run, median(runKeys), *std::max_element(runKeys.cbegin(), runKeys.cend()),
                    qlonglong(runKeys.size()), median(runToggles),
                    *std::max_element(runToggles.cbegin(), runToggles.cend()), qlonglong(runToggles.size()),
                    qlonglong(window.findChildren<ServiceTile *>().size()));
        keys += runKeys;
        toggles += runToggles;
    }
    std::printf("RESULT key_median_ms=%.2f key_max_ms=%.2f toggle_median_ms=%.2f toggle_max_ms=%.2f\n", median(keys),
                *std::max_element(keys.cbegin(), keys.cend()), median(toggles),
                *std::max_element(toggles.cbegin(), toggles.cend()));
    return 0;
}

// The stored servers' home screen surveys them, then restarts svc0 on every server, all at once (as many
// servers at a time as a survey), through the same operation as a tile's button. Time runs from the start
// of the run until the last verdict is in; the run itself ends once the last tile's icon has finished its
// turn, a moment later.
static int bulkBench(qsizetype servers, int runs) {
    std::printf("bulk restart servers=%lld\n", qlonglong(servers));
    MyApp window(testStore());
    window.show();
    auto *home = qobject_cast<HomePage *>(window.navigator()->top());
    ServiceListTitle *list = home->serviceList();
    runUntil([&] { return !list->model()->isSurveying(); }, std::chrono::minutes(10));
    home->serviceListFilter()->setSearch(QStringLiteral("svc0"));
    BulkAction *bulk = home->bulkAction();
    QList<double> walls, cpus;
    StallMeter::Figures worst;
    int failedRuns = 0;
    for (int run = 1; run <= runs; ++run) {
        home->selection()->clear();
        list->selectAllShown();
        const QList<ServiceSelection::Key> services = home->selection()->inListOrder();
        StallMeter stalls;
        QElapsedTimer wall;
        double lastVerdict = 0;
        const QMetaObject::Connection verdicts = QObject::connect(bulk, &BulkAction::progressed, [&] {
            if (bulk->ended() == bulk->total())
                lastVerdict = double(wall.nsecsElapsed()) / 1e9;
        });
        const double cpuBefore = cpuSeconds();
        stalls.start();
        wall.start();
        bulk->run(ServiceAction::Restart, services, BulkAction::Pace::AllAtOnce);
        runUntil([&] { return !bulk->isRunning(); }, std::chrono::minutes(10));
        const double ended = double(wall.nsecsElapsed()) / 1e9;
        QObject::disconnect(verdicts);
        walls.append(lastVerdict);
        cpus.append(cpuSeconds() - cpuBefore);
        const StallMeter::Figures stall = stalls.stop();
        worst.longestStallMs = std::max(worst.longestStallMs, stall.longestStallMs);
        worst.longestBusyMs = std::max(worst.longestBusyMs, stall.longestBusyMs);
        const auto failed = std::count_if(bulk->results().cbegin(), bulk->results().cend(),
                                          [](const auto &result) { return result.ending != BulkAction::Ending::Done; });
        failedRuns += failed > 0 ? 1 : 0;
        std::printf("run %d: %lld services, last verdict after %.2f s, run ended after %.2f s, %.2f CPU s, longest "
                    "event-loop stall %.2f ms, longest UI-thread work between two ticks %.2f ms, %lld failed\n",
                    run, qlonglong(services.size()), lastVerdict, ended, cpus.last(), stall.longestStallMs,
                    stall.longestBusyMs, qlonglong(failed));
    }
    std::printf("RESULT wall=%.3f cpu=%.3f stall=%.2f busy=%.2f rss_kb=%ld failed_runs=%d\n", median(walls),
                median(cpus), worst.longestStallMs, worst.longestBusyMs, peakRssKb(), failedRuns);
    return 0;
}

// The Secret Service lookups (SearchItems calls on the session bus, as dbus-monitor sees them) that
// `operation` makes.
static int keyringLookupsOf(const std::function<void()> &operation) {
    QProcess monitor;
    monitor.start(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"),
         QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Service',member='SearchItems'")});
    if (!monitor.waitForStarted(5000))
        return -1;
    QTest::qWait(500); // the monitor is on the bus before the first call
    operation();
    QTest::qWait(500); // and has printed the last one
    monitor.terminate();
    monitor.waitForFinished(5000);
    return int(monitor.readAllStandardOutput().count("member=SearchItems"));
}

// One tile refresh (the single status check of one service) among N stored servers at a refused loopback
// port: how many keyring lookups it costs, beside the survey's read of every server.
static int keyringReadsBench(int servers) {
    DataBase &db = testStore();
    storeUnreachableServers(db, servers, 1);
    const int refresh = keyringLookupsOf([&] {
        CheckServicesState checker(db);
        try {
            awaitTask(checker.serviceState(loopbackAddress(servers / 2), QStringLiteral("svc0")));
        } catch (const VelkoraError &) {
            // refused, as it should be: only the lookups count
        }
    });
    const int allServers = keyringLookupsOf([&] { awaitTask(db.getServerList(), std::chrono::minutes(5)); });
    std::printf("servers=%d keyring lookups: one tile refresh %d, reading every server's login %d\n", servers, refresh,
                allServers);
    return 0;
}

int main(int argc, char **argv) {
    TestHome::prepare();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Surveys servers with the real store and keyring and prints wall time, CPU time, the longest "
                       "event-loop stall and the peak memory. Without --hosts it starts its own SSH test host."));
    options.addHelpOption();
    options.addOption({QStringLiteral("servers"), QStringLiteral("Servers on the own test host (1-16)."),
                       QStringLiteral("N"), QStringLiteral("5")});
    options.addOption({QStringLiteral("hosts"),
                       QStringLiteral("Survey these ADDRESS:PORT test hosts (comma-separated) instead."),
                       QStringLiteral("list")});
    options.addOption(
        {QStringLiteral("services"), QStringLiteral("Services per server."), QStringLiteral("M"), QStringLiteral("5")});
    options.addOption(
        {QStringLiteral("runs"), QStringLiteral("Surveys to run."), QStringLiteral("R"), QStringLiteral("3")});
    options.addOption({QStringLiteral("unreachable"),
                       QStringLiteral("Instead: the home screen surveys N servers at refused loopback ports."),
                       QStringLiteral("N")});
    options.addOption({QStringLiteral("list"),
                       QStringLiteral("Instead: a home screen shows N reachable-looking servers and is scrolled."),
                       QStringLiteral("N")});
    options.addOption({QStringLiteral("round-trips"),
                       QStringLiteral("Instead: K round trips home → form → home over --unreachable servers."),
                       QStringLiteral("K")});
    options.addOption({QStringLiteral("filter"),
                       QStringLiteral("Instead: a home screen shows N servers in mixed states; search and filter it."),
                       QStringLiteral("N")});
    options.addOption({QStringLiteral("bulk"),
                       QStringLiteral("After storing the servers: survey them, then restart svc0 on all at once.")});
    options.addOption({QStringLiteral("home"),
                       QStringLiteral("After storing the servers: the real window's home screen surveys them.")});
    options.addOption({QStringLiteral("at-once"),
                       QStringLiteral("Servers the survey works on at once, at most (default: Velkora's own)."),
                       QStringLiteral("K")});
    options.addOption({QStringLiteral("keyring-reads"),
                       QStringLiteral("Instead: count the keyring lookups of one tile refresh among N servers."),
                       QStringLiteral("N")});
    options.process(app);
    const int services = std::clamp(options.value(QStringLiteral("services")).toInt(), 0, 50);
    const int runs = std::clamp(options.value(QStringLiteral("runs")).toInt(), 1, 20);
    if (options.isSet(QStringLiteral("round-trips")))
        return roundTripsBench(std::clamp(options.value(QStringLiteral("unreachable")).toInt(), 1, 2000), services,
                               std::clamp(options.value(QStringLiteral("round-trips")).toInt(), 1, 500));
    if (options.isSet(QStringLiteral("unreachable")))
        return unreachableBench(std::clamp(options.value(QStringLiteral("unreachable")).toInt(), 1, 2000), services,
                                runs);
    if (options.isSet(QStringLiteral("keyring-reads")))
        return keyringReadsBench(std::clamp(options.value(QStringLiteral("keyring-reads")).toInt(), 1, 2000));
    if (options.isSet(QStringLiteral("filter")))
        return filterBench(std::clamp(options.value(QStringLiteral("filter")).toInt(), 1, 2000), services, runs);
    if (options.isSet(QStringLiteral("list")))
        return listBench(std::clamp(options.value(QStringLiteral("list")).toInt(), 1, 2000), services, runs);

    QList<std::pair<QString, int>> hosts;
    std::unique_ptr<SshTestHost> ownHost;
    if (options.isSet(QStringLiteral("hosts"))) {
        for (const QString &host : options.value(QStringLiteral("hosts")).split(QLatin1Char(','))) {
            const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
            hosts.append({host.left(colon), host.mid(colon + 1).toInt()});
        }
    } else {
        if (QString why = SshTestHost::whyUnavailable(); !why.isEmpty()) {
            std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
            return 2;
        }
        // sshd listens on 16 addresses at the most.
        const int servers = std::clamp(options.value(QStringLiteral("servers")).toInt(), 1, 16);
        QStringList addresses;
        for (int i = 1; i <= servers; ++i)
            addresses.append(QStringLiteral("127.0.%1.%2").arg(i / 250).arg(i % 250 + 1));
        ownHost = std::make_unique<SshTestHost>(addresses);
        if (QString error = ownHost->start(); !error.isEmpty()) {
            std::fprintf(stderr, "cannot start the test host: %s\n", qPrintable(error));
            return 2;
        }
        for (int s = 0; s < services; ++s)
            ownHost->setUnit(QStringLiteral("svc%1").arg(s),
                             s % 2 ? QStringLiteral("active") : QStringLiteral("inactive"));
        for (const QString &address : addresses)
            hosts.append({address, ownHost->port()});
    }

    DataBase &db = testStore();
    awaitTask(db.init());
    for (const auto &[address, port] : hosts) {
        awaitTask(db.updateServerList(address, QString::number(port), SshTestHost::kUser, SshTestHost::kPassword));
        for (int s = 0; s < services; ++s)
            awaitTask(db.updateServiceList({address}, QStringLiteral("svc%1").arg(s)));
    }

    if (options.isSet(QStringLiteral("bulk")))
        return bulkBench(hosts.size(), runs);
    if (options.isSet(QStringLiteral("home"))) {
        std::printf("home screen servers=%lld services=%d\n", qlonglong(hosts.size()), services);
        return homeSurveyBench(hosts.size(), runs);
    }

    SshLimits limits;
    if (options.isSet(QStringLiteral("at-once")))
        limits.serversAtOnce = std::clamp(options.value(QStringLiteral("at-once")).toInt(), 1, 4096);
    std::printf("servers=%lld services=%d at once=%d\n", qlonglong(hosts.size()), services,
                SshLimits::serversAtOnceWithin(limits.serversAtOnce));
    QList<double> walls, cpus;
    StallMeter::Figures worst;
    // What the survey costs the session's keyring and bus daemons, which share the machine with it.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const qint64 keyringPid = bus ? qint64(bus->servicePid(QStringLiteral("org.freedesktop.secrets")).value()) : 0;
    const qint64 busPid = bus ? qint64(bus->servicePid(QStringLiteral("org.freedesktop.DBus")).value()) : 0;
    for (int run = 1; run <= runs; ++run) {
        StallMeter stalls;
        QElapsedTimer wall;
        const double cpuBefore = cpuSeconds();
        const double daemonsBefore = processCpuSeconds(keyringPid) + processCpuSeconds(busPid);
        stalls.start();
        wall.start();
        int dialogs = 0;
        CheckServicesState checker(testStore(), limits);
        const QList<ServerStatus> snapshot =
            awaitTask(checker.serversChecker([&](const ServerErrorReport &) { ++dialogs; }), std::chrono::minutes(10));
        walls.append(double(wall.nsecsElapsed()) / 1e9);
        cpus.append(cpuSeconds() - cpuBefore);
        const StallMeter::Figures stall = stalls.stop();
        worst.longestStallMs = std::max(worst.longestStallMs, stall.longestStallMs);
        worst.longestBusyMs = std::max(worst.longestBusyMs, stall.longestBusyMs);
        const double daemons = processCpuSeconds(keyringPid) + processCpuSeconds(busPid) - daemonsBefore;
        std::printf(
            "run %d: %.2f s, %.2f CPU s (keyring and bus daemons %.2f CPU s), longest event-loop stall %.2f ms, "
            "longest UI-thread work between two ticks %.2f ms (ending %.2f s in), %lld servers, %d failed\n",
            run, walls.last(), cpus.last(), daemons, stall.longestStallMs, stall.longestBusyMs,
            stall.longestBusyAtMs / 1000, qlonglong(snapshot.size()), dialogs);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("RESULT wall=%.3f cpu=%.3f stall=%.2f busy=%.2f rss_kb=%ld\n", median(walls), median(cpus),
                worst.longestStallMs, worst.longestBusyMs, usage.ru_maxrss);
    return 0;
}
