// The watch's cost and speed: the real window, with watching on, surveys the stored servers and keeps watch
// over them. Once every server is connected it idles (nothing changes anywhere) and prints what that idle
// time cost this process (CPU, resident memory, threads) and the servers (CPU per server, logins); then it
// stops and starts one service on the first server, from outside Velkora, and prints how long each change
// took to reach its tile. Prints figures only.
//
// Servers: --hosts ADDRESS:PORT,… of the fleet benchmark's test bed (bench/fleet_bench.cpp --watch), whose
// stand-in systemctl reads svc1's state from --unit-file; or, with --real-systemd, the real systemd test
// host, one or more of its loopback addresses a server each, changed with its own systemctl.
#include "AwaitTask.h"
#include "ProcessFigures.h"
#include "RunUntil.h"
#include "SshTestHost.h"
#include "SystemdTestHost.h"
#include "TestHome.h"
#include "TestStore.h"
#include "app/MyApp.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListModel.h"
#include "remote/DescriptorBudget.h"
#include "remote/ServiceWatch.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "ui/FilledButton.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <pwd.h>
#include <sys/resource.h>

namespace {

using namespace ProcessFigures;
using namespace std::chrono_literals;

constexpr int kChanges = 6;

// The servers under watch: how to reach them, how the benchmark changes the first one's watched service,
// what watching costs them, and who logged in (-1 where the servers cannot tell).
struct Servers {
    QList<std::pair<QString, int>> endpoints;
    QString user;
    QString password;
    QStringList services;
    // Makes the first server's service `services[1]` run or stop, from outside Velkora.
    std::function<void(bool running)> setRunning;
    // CPU seconds the servers have used so far, or a negative number where that cannot be known.
    std::function<double()> cpuSeconds;
    // The logins the servers have accepted so far, or -1.
    std::function<int()> logins;
};

// Runs the event loop for this long with nothing polling it: idle is idle.
void idle(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The CPU time of the bed's sessions: every process of the test user, and sshd's privileged half of each
// session. A watcher's shell waits for each `systemctl is-active` it runs, so their time is in its own
// (cutime, cstime).
double bedCpuSeconds() {
    const QByteArray session = QByteArray("sshd: ") + SshTestHost::kUser.toUtf8();
    const passwd *account = getpwnam(SshTestHost::kUser.toUtf8().constData());
    const uid_t testUser = account ? account->pw_uid : uid_t(-1);
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        const QString dir = QStringLiteral("/proc/") + pid;
        QFile cmdline(dir + QStringLiteral("/cmdline"));
        const bool sshd = cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(session);
        if (!sshd && QFileInfo(dir).ownerId() != testUser)
            continue;
        QFile stat(dir + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the command's name in parentheses: field 3 first, so utime (14) is the 12th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 15)
            total += double(fields.at(11).toLongLong() + fields.at(12).toLongLong() + fields.at(13).toLongLong() +
                            fields.at(14).toLongLong()) /
                     tick;
    }
    return total;
}

// Writes a new state whole, as the stand-in's own start and stop do.
void writeUnitState(const QString &unitFile, bool running) {
    QFile file(unitFile + QStringLiteral(".bench"));
    if (!file.open(QIODevice::WriteOnly) || file.write(running ? "active\n" : "inactive\n") < 0)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    file.close();
    QFile::remove(unitFile);
    QFile::rename(file.fileName(), unitFile);
}

int watchBench(const Servers &servers, std::chrono::seconds idleSpan) {
    DataBase &db = testStore();
    awaitTask(db.init());
    for (const auto &[address, port] : servers.endpoints) {
        awaitTask(db.updateServerList(address, QString::number(port), servers.user, servers.password));
        for (const QString &service : servers.services)
            awaitTask(db.updateServiceList({address}, service));
    }
    const auto count = servers.endpoints.size();
    std::printf("watch servers=%lld services=%lld idle=%llds\n", qlonglong(count), qlonglong(servers.services.size()),
                qlonglong(idleSpan.count()));
    // What the servers do with nobody watching, to take away from what they do while watched.
    const double quietSpan = double(std::min(idleSpan, 30s).count());
    const double quietBefore = servers.cpuSeconds();
    idle(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(std::min(idleSpan, 30s))));
    const double quietRate = (servers.cpuSeconds() - quietBefore) / quietSpan;
    const int loginsBefore = servers.logins();

    db.setWatching(true);
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    MyApp window(db);
    window.show();
    ServiceListTitle *list = qobject_cast<HomePage *>(window.navigator()->top())->serviceList();
    const ServiceWatch &watch = window.fleetWatch()->watch();
    // Those the open-files limit leaves no room for are marked, not watched.
    const auto notWatched = [&] {
        return std::count_if(servers.endpoints.cbegin(), servers.endpoints.cend(),
                             [&](const auto &endpoint) { return !watch.notWatchedReason(endpoint.first).isEmpty(); });
    };
    const bool connected = runUntil(
        [&] {
            const QStringList watched = watch.watchedServers();
            return !list->model()->isSurveying() && watched.size() + notWatched() == count &&
                   std::all_of(watched.cbegin(), watched.cend(),
                               [&](const QString &server) { return watch.isConnected(server); });
        },
        10min);
    std::printf("every server %s after %.1f s: %lld not watched (open-files limit %lld)\n",
                connected ? "watched or marked" : "NOT watched", double(sinceOpen.elapsed()) / 1e3,
                qlonglong(notWatched()), qlonglong(DescriptorBudget::openFilesLimit().value_or(-1)));
    if (!connected)
        return 1;

    const int loginsWatching = servers.logins();
    const double cpuBefore = cpuSeconds();
    const double serversBefore = servers.cpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    idle(idleSpan);
    const double idleSeconds = double(idleClock.nsecsElapsed()) / 1e9;
    const double clientPercent = 100 * (cpuSeconds() - cpuBefore) / idleSeconds;
    const double serverMsPerSecond =
        1e3 * ((servers.cpuSeconds() - serversBefore) / idleSeconds - quietRate) / double(count);
    const long rssKb = currentRssKb();
    const int threads = threadCount();
    const int loginsIdle = servers.logins();
    std::printf("idle %.0f s: client CPU %.3f %% of a core, resident %ld KiB, %d threads; servers %.2f ms CPU per "
                "second each; logins %d to connect, %d while idle\n",
                idleSeconds, clientPercent, rssKb, threads, serverMsPerSecond, loginsWatching - loginsBefore,
                loginsIdle - loginsWatching);

    // The first server's second service, stopped and started again by turns from outside.
    QList<double> latencies;
    for (int change = 0; change < kChanges; ++change) {
        const bool running = change % 2 == 1;
        const QString shown = running ? QStringLiteral("   _Stop_    ") : QStringLiteral("   _Start_   ");
        QElapsedTimer clock;
        clock.start();
        servers.setRunning(running);
        const bool seen = runUntil([&] { return list->tile(0, 1)->actionButton()->text() == shown; }, 30s);
        latencies.append(seen ? double(clock.nsecsElapsed()) / 1e6 : -1);
        std::printf("change %d (%s): on the tile after %.0f ms\n", change + 1, running ? "start" : "stop",
                    latencies.last());
        idle(1500ms); // the watcher's next round, and the notification's burst, settle
    }
    std::printf("RESULT client_cpu_pct=%.3f rss_kb=%ld peak_rss_kb=%ld threads=%d server_cpu_ms_per_s=%.2f "
                "logins_connect=%d logins_idle=%d latency_median_ms=%.0f latency_max_ms=%.0f not_watched=%lld\n",
                clientPercent, rssKb, peakRssKb(), threads, serverMsPerSecond, loginsWatching - loginsBefore,
                loginsIdle - loginsWatching, median(latencies), *std::max_element(latencies.cbegin(), latencies.cend()),
                qlonglong(notWatched()));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    TestHome::prepare();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Watches servers with the real window and prints what the watch costs and how fast a change "
                       "reaches its tile."));
    options.addHelpOption();
    options.addOption({QStringLiteral("hosts"), QStringLiteral("The test bed's ADDRESS:PORT hosts, comma-separated."),
                       QStringLiteral("list")});
    options.addOption({QStringLiteral("unit-file"),
                       QStringLiteral("The file the bed's stand-in systemctl reads svc1's state from."),
                       QStringLiteral("path")});
    options.addOption({QStringLiteral("real-systemd"),
                       QStringLiteral("Instead: watch the real systemd test host, one server per address.")});
    options.addOption({QStringLiteral("servers"),
                       QStringLiteral("With --real-systemd: this many of the host's addresses as servers (1-4). Each "
                                      "watcher's look makes PID 1 run, which the other watchers of the same host see."),
                       QStringLiteral("N"), QStringLiteral("1")});
    options.addOption({QStringLiteral("idle"), QStringLiteral("Seconds to idle while watching."), QStringLiteral("s"),
                       QStringLiteral("300")});
    options.addOption({QStringLiteral("open-files"),
                       QStringLiteral("Watch under this soft open-files limit (default: the hard limit, as Velkora "
                                      "raises it)."),
                       QStringLiteral("N")});
    options.process(app);
    if (options.isSet(QStringLiteral("open-files"))) {
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur =
            std::min<rlim_t>(rlim_t(std::max(options.value(QStringLiteral("open-files")).toInt(), 64)), files.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &files) != 0)
            std::fprintf(stderr, "cannot set the open-files limit\n");
    } else {
        DescriptorBudget::raiseOpenFilesLimit();
    }
    const std::chrono::seconds idleSpan(std::clamp(options.value(QStringLiteral("idle")).toInt(), 10, 3600));

    Servers servers;
    std::unique_ptr<SystemdTestHost> realHost;
    if (options.isSet(QStringLiteral("real-systemd"))) {
        if (QString why = SystemdTestHost::whyUnavailable(); !why.isEmpty()) {
            std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
            return 2;
        }
        realHost = std::make_unique<SystemdTestHost>();
        if (QString error = realHost->start(); !error.isEmpty()) {
            std::fprintf(stderr, "cannot start the real systemd test host: %s\n", qPrintable(error));
            return 2;
        }
        const QStringList addresses = realHost->addresses();
        for (const QString &address :
             addresses.first(std::clamp(options.value(QStringLiteral("servers")).toInt(), 1, int(addresses.size()))))
            servers.endpoints.append({address, realHost->port()});
        servers.user = SystemdTestHost::kSudoUser;
        servers.password = SystemdTestHost::kSudoPassword;
        servers.services = {QStringLiteral("velk-off"), QStringLiteral("velk-ok"), QStringLiteral("velk-fail"),
                            QStringLiteral("velk-at@1"), QStringLiteral("cron")};
        SystemdTestHost *host = realHost.get();
        servers.setRunning = [host](bool running) {
            host->hostExec({QStringLiteral("systemctl"), running ? QStringLiteral("start") : QStringLiteral("stop"),
                            QStringLiteral("velk-ok")});
        };
        servers.cpuSeconds = [host] { return double(host->cpuTime().count()) / 1e6; };
        const QString cursor = host->sshdJournalCursor();
        servers.logins = [host, cursor] {
            return int(host->sshdJournalSince(cursor).count(QStringLiteral("Accepted ")));
        };
    } else {
        for (const QString &endpoint : options.value(QStringLiteral("hosts")).split(u',', Qt::SkipEmptyParts)) {
            const qsizetype colon = endpoint.lastIndexOf(u':');
            servers.endpoints.append({endpoint.left(colon), endpoint.mid(colon + 1).toInt()});
        }
        if (servers.endpoints.isEmpty() || !options.isSet(QStringLiteral("unit-file"))) {
            std::fprintf(stderr, "give --hosts and --unit-file, or --real-systemd\n");
            return 2;
        }
        servers.user = SshTestHost::kUser;
        servers.password = SshTestHost::kPassword;
        for (int s = 0; s < 5; ++s)
            servers.services.append(QStringLiteral("svc%1").arg(s));
        const QString unitFile = options.value(QStringLiteral("unit-file"));
        servers.setRunning = [unitFile](bool running) { writeUnitState(unitFile, running); };
        servers.cpuSeconds = bedCpuSeconds;
        // The bed's sshd log belongs to the fleet benchmark, which counts the logins itself.
        servers.logins = [] { return -1; };
    }
    return watchBench(servers, idleSpan);
}
