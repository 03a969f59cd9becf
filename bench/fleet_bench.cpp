// The fleet benchmark: Velkora's survey against OpenSSH-based peers on one test bed of SSH test hosts
// behind a TCP delay proxy. Prints a table of figures; nothing passes or fails on time.
//
// Test bed: one real sshd with the stand-in sudo and systemctl (each systemctl call costs about 20 ms),
// reached through bench/delay_proxy.py on N loopback addresses, each its own host to the clients. For
// N in {1, 10, 40, 100, 300}, M in {1, 5} services (only 5 at N >= 100), D in {0, 25} ms each way: the
// median of 3 runs of the Velkora survey (build/bench/bench/survey_bench, real store and keyring),
// parallel-ssh over all hosts, a sequential loop of ssh commands (one connection per host, skipped at
// N >= 40), the reference client (bench/ref_client.c: every host and channel at once from one thread
// of plain libssh, the floor of the bed for N hosts), and one login and one command against one host.
// A peer whose first run takes over a minute runs once. The test bed (sshd, the commands it starts,
// the proxy) runs at the lowest priority by default (--niceness 0: at normal priority), so that the
// clients measured get the cores first, as they would with servers elsewhere.
//
// With --watch: on the same bed, the watch over N = 40, 100 and 300 hosts (bench/watch_bench.cpp). With
// --beds K as well, the bed is K test hosts, each its own sshd in a PID namespace of its own with its own
// PID 1 stand-in and units folder, and host i of the N is served by test host i mod K: a change on one
// test host wakes only the watchers of its own servers, as on a fleet where each server has its own
// systemd, instead of every watcher of the bed.
//
// With --bulk: on the same bed, Velkora's home screen restarts one service on every one of N servers at
// once, through the operation of a tile's button (as many servers at a time as a survey), against
// parallel-ssh running the same commands on all N hosts at once: the restart, a second's pause and the
// status read, each through sudo reading the password from standard input.
#include "ProcessFigures.h"
#include "SshTestHost.h"
#include "TestHome.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using ProcessFigures::median;

constexpr int kProxyPort = 2222;
constexpr int kRuns = 3;
constexpr int kMostHosts = 300;
// The bed's sshd starts at most this many logins at once (MaxStartups).
constexpr int kMostBedHosts = 1000;
// From here on the sequential loop of ssh commands is skipped, and only M = 5 is run.
constexpr int kManyHosts = 40;
constexpr double kLongRunSeconds = 60;
constexpr int kTestBedNiceness = 19;
// Test hosts of the bed at most (--beds): each is an sshd and its PID 1 stand-in, idle but for its servers.
constexpr int kMostBeds = 100;

// The bed's test hosts; host i of the bed goes to test host i mod their number.
using Bed = std::vector<std::unique_ptr<SshTestHost>>;

struct Figures {
    double wall = -1; // median seconds; -1 when not run
    double cpu = -1;
    double stall = -1;
    double busy = -1;
    double rssMiB = -1;
    int runs = 0;
};

QString hostAddress(int index) {
    return QStringLiteral("127.0.%1.%2").arg(1 + index / 250).arg(index % 250 + 1);
}

QStringList sshOptions() {
    return {QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
            QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
            QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("PreferredAuthentications=password"),
            QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR")};
}

// The same queries Velkora sends: sudo reads the password from standard input.
QString statusQueries(int services) {
    QStringList queries;
    for (int s = 0; s < services; ++s)
        queries.append(QStringLiteral("echo '%1' | sudo -S systemctl status svc%2").arg(SshTestHost::kPassword).arg(s));
    // systemctl's exit status tells the unit's state; like Velkora, the peers do not read it.
    return queries.join(QStringLiteral("; ")) + QStringLiteral("; true");
}

// Runs a command up to kRuns times (once when the first run is long); wall time and the CPU time of
// all its descendants.
Figures timeCommand(const QString &program, const QStringList &arguments) {
    QList<double> walls, cpus;
    for (int run = 0; run < kRuns; ++run) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const double cpuBefore = ProcessFigures::cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        if (!process.waitForFinished(300000) || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAll().right(400).constData());
            process.kill();
            process.waitForFinished();
            return {};
        }
        walls.append(double(clock.nsecsElapsed()) / 1e9);
        cpus.append(ProcessFigures::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
        if (walls.last() > kLongRunSeconds)
            break;
    }
    Figures figures;
    figures.wall = median(walls);
    figures.cpu = median(cpus);
    figures.runs = int(walls.size());
    return figures;
}

// What sudo runs for a restart on a host of the bed, as Velkora sends it: the restart, a second's pause and
// the status read.
QString restartCommand() {
    return QStringLiteral("echo '%1' | sudo -S systemctl restart svc0; sleep 1; echo '%1' | sudo -S systemctl status "
                          "svc0; true")
        .arg(SshTestHost::kPassword);
}

// Runs survey_bench on the first `hosts` hosts of the bed with `services` services each; `more` are its
// further options (--bulk).
// The first `hosts` hosts of the bed as the Velkora benchmarks take them: ADDRESS:PORT,… behind the proxy.
QString hostList(int hosts) {
    QStringList list;
    for (int i = 0; i < hosts; ++i)
        list.append(hostAddress(i) + QStringLiteral(":%1").arg(kProxyPort));
    return list.join(QLatin1Char(','));
}

// Servers the survey works on at once when --at-once is given; 0 leaves Velkora's own.
int gAtOnce = 0;
// With --home, the real window's home screen surveys the servers, as the application does.
bool gHome = false;

Figures runVelkora(const QString &surveyBench, int hosts, int services, QStringList more = {}) {
    if (gAtOnce > 0)
        more += {QStringLiteral("--at-once"), QString::number(gAtOnce)};
    if (gHome)
        more += QStringLiteral("--home");
    QProcess survey;
    survey.start(surveyBench, QStringList{QStringLiteral("--hosts"), hostList(hosts), QStringLiteral("--services"),
                                          QString::number(services), QStringLiteral("--runs"), QString::number(kRuns)} +
                                  more);
    if (!survey.waitForFinished(600000)) {
        survey.kill();
        survey.waitForFinished();
        return {};
    }
    const QString output = QString::fromUtf8(survey.readAllStandardOutput());
    const auto match =
        QRegularExpression(
            QStringLiteral(R"(RESULT wall=([\d.]+) cpu=([\d.]+) stall=([\d.]+) busy=([\d.]+) rss_kb=(\d+))"))
            .match(output);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "survey_bench: %s %s\n", qPrintable(output), survey.readAllStandardError().constData());
        return {};
    }
    if (output.count(QStringLiteral(", 0 failed")) < kRuns)
        std::fprintf(stderr, "warning: servers failed in the Velkora run:\n%s\n", qPrintable(output));
    else // each run's figures, beside the table's medians
        std::fprintf(stderr, "%s", qPrintable(output));
    Figures figures;
    figures.wall = match.captured(1).toDouble();
    figures.cpu = match.captured(2).toDouble();
    figures.stall = match.captured(3).toDouble();
    figures.busy = match.captured(4).toDouble();
    figures.rssMiB = match.captured(5).toDouble() / 1024;
    figures.runs = kRuns;
    return figures;
}

// Hosts of the bed when --hosts asks for more than the matrix has.
int gBedHosts = kMostHosts;

// The delay proxy in front of the test hosts' sshd, on every address of the bed, each sent to its test host.
bool startDelayProxy(QProcess &proxy, const Bed &bed, int delay, int niceness) {
    QStringList listen;
    for (int i = 0; i < gBedHosts; ++i)
        listen.append(hostAddress(i) +
                      QStringLiteral(":%1=127.0.0.1:%2").arg(kProxyPort).arg(bed[std::size_t(i) % bed.size()]->port()));
    proxy.start(QStringLiteral("nice"),
                QStringList{QStringLiteral("-n"), QString::number(niceness), QStringLiteral("python3"),
                            QStringLiteral(VELKORA_BENCH_SOURCE_DIR "/delay_proxy.py"), QStringLiteral("--delay"),
                            QString::number(delay), QStringLiteral("--lifetime"), QStringLiteral("1200"),
                            QStringLiteral("--listen")} +
                    listen);
    if (proxy.waitForReadyRead(20000))
        return true;
    std::fprintf(stderr, "the delay proxy did not start: %s\n", proxy.readAllStandardError().constData());
    return false;
}

// parallel-ssh running `command` on the first `hosts` hosts of the bed, all at once.
Figures runPssh(int hosts, const QString &command) {
    QTemporaryFile hostFile;
    hostFile.open();
    for (int i = 0; i < hosts; ++i)
        hostFile.write((hostAddress(i) + QStringLiteral(":%1\n").arg(kProxyPort)).toUtf8());
    hostFile.flush();
    return timeCommand(QStringLiteral("sshpass"),
                       QStringList{QStringLiteral("-p"), SshTestHost::kPassword, QStringLiteral("parallel-ssh"),
                                   QStringLiteral("-A"), QStringLiteral("-p"), QString::number(hosts),
                                   QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-h"),
                                   hostFile.fileName(), QStringLiteral("-l"), SshTestHost::kUser, QStringLiteral("-x"),
                                   sshOptions().join(QLatin1Char(' ')), command});
}

QString cell(double value, const char *format = "%.2f") {
    return value < 0 ? QStringLiteral("–") : QString::asprintf(format, value);
}

QString ratio(const Figures &a, const Figures &b) {
    return a.wall < 0 || b.wall <= 0 ? QStringLiteral("–") : QString::asprintf("%.2f", a.wall / b.wall);
}

} // namespace

// The values of a matrix axis, or the one given on the command line (e.g. --hosts 40).
QList<int> axis(const QCommandLineParser &options, const QString &name, QList<int> all) {
    return options.isSet(name) ? QList<int>{options.value(name).toInt()} : all;
}

// Velkora's restart of svc0 on every one of N hosts against parallel-ssh's.
int bulkCells(const QCommandLineParser &options, const Bed &bed, const QString &surveyBench, int niceness) {
    std::printf("test bed niceness %d\n", niceness);
    std::printf("| N | D ms | Velkora s | pssh s | Velkora / pssh | Velkora CPU s | pssh CPU s | longest stall ms | "
                "longest UI work ms | Velkora peak RSS MiB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const int delay : axis(options, QStringLiteral("delay"), {25})) {
        QProcess proxy;
        if (!startDelayProxy(proxy, bed, delay, niceness))
            return 2;
        for (const int hosts : axis(options, QStringLiteral("hosts"), {kManyHosts, kMostHosts})) {
            const Figures velkora = runVelkora(surveyBench, hosts, 1, {QStringLiteral("--bulk")});
            const Figures pssh = runPssh(hosts, restartCommand());
            std::printf("| %d | %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", hosts, delay,
                        qPrintable(cell(velkora.wall)), qPrintable(cell(pssh.wall)), qPrintable(ratio(velkora, pssh)),
                        qPrintable(cell(velkora.cpu)), qPrintable(cell(pssh.cpu)),
                        qPrintable(cell(velkora.stall, "%.1f")), qPrintable(cell(velkora.busy, "%.1f")),
                        qPrintable(cell(velkora.rssMiB, "%.1f")));
            std::fflush(stdout);
        }
        proxy.terminate();
        proxy.waitForFinished(5000);
    }
    std::printf("\nRuns: median of %d, or one run when the first took over %.0f s. Velkora: from the start of the "
                "run until the last verdict.\n",
                kRuns, kLongRunSeconds);
    return 0;
}

// The watch over N hosts of the bed: what idling under watch costs the client and the bed, the logins it
// took, and how fast a change reaches its tile (bench/watch_bench.cpp).
int watchCells(const QCommandLineParser &options, const Bed &bed, const QString &watchBench, int niceness) {
    const int idleSeconds = std::clamp(options.value(QStringLiteral("idle")).toInt(), 10, 3600);
    std::printf("test bed niceness %d, idle %d s, %zu test hosts (host i of the bed on test host i mod %zu)\n",
                niceness, idleSeconds, bed.size(), bed.size());
    // The changed server is the bed's first host, on the first test host.
    SshTestHost &host = *bed.front();
    const auto acceptedLogins = [&bed] {
        qsizetype logins = 0;
        for (const auto &testHost : bed)
            logins += testHost->log().count(QStringLiteral("Accepted password for "));
        return logins;
    };
    std::printf("| N | D ms | client CPU %% of a core | resident MiB | threads | bed CPU ms/s per server | logins | "
                "logins while idle | change on tile ms (median) | (max) | not watched | per server: client CPU "
                "µs/s | resident KiB | threads |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const int delay : axis(options, QStringLiteral("delay"), {25})) {
        QProcess proxy;
        if (!startDelayProxy(proxy, bed, delay, niceness))
            return 2;
        for (const int hosts : axis(options, QStringLiteral("hosts"), {kManyHosts, 100, kMostHosts})) {
            host.setUnit(QStringLiteral("svc1"), QStringLiteral("active"));
            const auto loginsBefore = acceptedLogins();
            QProcess watch;
            QStringList arguments{QStringLiteral("--hosts"),     hostList(hosts),
                                  QStringLiteral("--unit-file"), host.unitFile(QStringLiteral("svc1")),
                                  QStringLiteral("--idle"),      QString::number(idleSeconds)};
            if (options.isSet(QStringLiteral("open-files")))
                arguments += {QStringLiteral("--open-files"), options.value(QStringLiteral("open-files"))};
            watch.start(watchBench, arguments);
            if (!watch.waitForFinished((idleSeconds + 900) * 1000)) {
                watch.kill();
                watch.waitForFinished();
            }
            const QString output = QString::fromUtf8(watch.readAllStandardOutput());
            const auto match =
                QRegularExpression(
                    QStringLiteral(
                        R"(RESULT client_cpu_pct=([\d.]+) rss_kb=(\d+) peak_rss_kb=\d+ )"
                        R"(threads=(\d+) server_cpu_ms_per_s=([-\d.]+) logins_connect=-?\d+ )"
                        R"(logins_idle=-?\d+ latency_median_ms=([-\d]+) latency_max_ms=([-\d]+) not_watched=(\d+))"))
                    .match(output);
            if (!match.hasMatch()) {
                std::fprintf(stderr, "watch_bench: %s %s\n", qPrintable(output),
                             watch.readAllStandardError().constData());
                continue;
            }
            // Each sshd of the bed logs each login; idle logins show as more logins than hosts.
            const auto logins = acceptedLogins() - loginsBefore;
            // Per server: the whole process's figures over N, so that N = 100 and 1,000 show how they grow.
            std::printf("| %d | %d | %s | %.1f | %s | %s | %lld | %s | %s | %s | %s | %.1f | %.0f | %.3f |\n", hosts,
                        delay, qPrintable(match.captured(1)), match.captured(2).toDouble() / 1024,
                        qPrintable(match.captured(3)), qPrintable(match.captured(4)), qlonglong(logins),
                        logins == hosts ? "0" : "see log", qPrintable(match.captured(5)), qPrintable(match.captured(6)),
                        qPrintable(match.captured(7)), match.captured(1).toDouble() * 1e4 / hosts,
                        match.captured(2).toDouble() / hosts, match.captured(3).toDouble() / hosts);
            std::fflush(stdout);
        }
        proxy.terminate();
        proxy.waitForFinished(5000);
    }
    return 0;
}

int main(int argc, char **argv) {
    TestHome::prepare();
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Velkora's survey against OpenSSH-based peers."));
    options.addHelpOption();
    options.addOption({QStringLiteral("hosts"), QStringLiteral("Only this N (1, 10, 40, 100 or 300; at most 1000)."),
                       QStringLiteral("N")});
    options.addOption({QStringLiteral("niceness"), QStringLiteral("The test bed's niceness (default 19)."),
                       QStringLiteral("n"), QString::number(kTestBedNiceness)});
    options.addOption({QStringLiteral("services"), QStringLiteral("Only this M."), QStringLiteral("M")});
    options.addOption({QStringLiteral("delay"), QStringLiteral("Only this D in ms."), QStringLiteral("D")});
    options.addOption({QStringLiteral("at-once"), QStringLiteral("Velkora's servers at once (default: its own)."),
                       QStringLiteral("K")});
    options.addOption({QStringLiteral("home"), QStringLiteral("Velkora's survey through the window's home screen.")});
    options.addOption({QStringLiteral("bulk"), QStringLiteral("Instead: a restart on every host, N = 40 and 300, "
                                                              "D = 25, against parallel-ssh.")});
    options.addOption({QStringLiteral("watch"), QStringLiteral("Instead: watch N = 40, 100 and 300 hosts, D = 25, "
                                                               "idle for --idle seconds, then change one service.")});
    options.addOption({QStringLiteral("open-files"),
                       QStringLiteral("With --watch: the watch's soft open-files limit (default: the hard limit)."),
                       QStringLiteral("N")});
    options.addOption({QStringLiteral("idle"), QStringLiteral("With --watch: seconds to idle (default 300)."),
                       QStringLiteral("s"), QStringLiteral("300")});
    options.addOption({QStringLiteral("beds"),
                       QStringLiteral("With --watch: the bed's hosts spread over this many test hosts, each with its "
                                      "own PID 1 (default 1, at most 100)."),
                       QStringLiteral("K"), QStringLiteral("1")});
    options.process(app);
    const QString benchDir = QCoreApplication::applicationDirPath();
    const QString surveyBench = benchDir + QStringLiteral("/survey_bench");
    const QString refClient = benchDir + QStringLiteral("/ref_client");
    const int niceness = std::clamp(options.value(QStringLiteral("niceness")).toInt(), 0, 19);
    gAtOnce = std::clamp(options.value(QStringLiteral("at-once")).toInt(), 0, 4096);
    gHome = options.isSet(QStringLiteral("home"));
    gBedHosts = std::clamp(options.value(QStringLiteral("hosts")).toInt(), kMostHosts, kMostBedHosts);
    if (QString why = SshTestHost::whyUnavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
        return 2;
    }
    const bool watching = options.isSet(QStringLiteral("watch"));
    Bed bed;
    for (int b = std::clamp(watching ? options.value(QStringLiteral("beds")).toInt() : 1, 1, kMostBeds); b > 0; --b) {
        auto &testHost = *bed.emplace_back(std::make_unique<SshTestHost>());
        // The test bed yields to the clients, as servers on other machines would.
        testHost.setNiceness(niceness);
        if (QString error = testHost.start(); !error.isEmpty()) {
            std::fprintf(stderr, "cannot start test host %zu: %s\n", bed.size(), qPrintable(error));
            return 2;
        }
        for (int s = 0; s < 5; ++s)
            testHost.setUnit(QStringLiteral("svc%1").arg(s),
                             s % 2 ? QStringLiteral("active") : QStringLiteral("inactive"));
        testHost.setSystemctlDelay(QStringLiteral("0.02"));
    }
    if (options.isSet(QStringLiteral("bulk")))
        return bulkCells(options, bed, surveyBench, niceness);
    if (watching)
        return watchCells(options, bed, benchDir + QStringLiteral("/watch_bench"), niceness);

    std::printf("test bed niceness %d\n", niceness);
    std::printf("| N | M | D ms | Velkora s | pssh s | sequential ssh s | reference client s | one login s | Velkora / "
                "pssh | Velkora / reference | Velkora CPU s | pssh CPU s | reference CPU s | longest stall ms | "
                "longest UI work ms | Velkora peak RSS MiB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const int delay : axis(options, QStringLiteral("delay"), {0, 25})) {
        QProcess proxy;
        if (!startDelayProxy(proxy, bed, delay, niceness))
            return 2;
        const QString sshpass = QStringLiteral("sshpass");
        const Figures floor = timeCommand(
            sshpass, QStringList{QStringLiteral("-p"), SshTestHost::kPassword, QStringLiteral("ssh")} + sshOptions() +
                         QStringList{QStringLiteral("-p"), QString::number(kProxyPort),
                                     SshTestHost::kUser + QLatin1Char('@') + hostAddress(0), statusQueries(1)});
        for (const int hosts : axis(options, QStringLiteral("hosts"), {1, 10, kManyHosts, 100, kMostHosts})) {
            QTemporaryFile hostFile;
            hostFile.open();
            for (int i = 0; i < hosts; ++i)
                hostFile.write((hostAddress(i) + QStringLiteral(":%1\n").arg(kProxyPort)).toUtf8());
            hostFile.flush();
            for (const int services :
                 axis(options, QStringLiteral("services"), hosts > kManyHosts ? QList<int>{5} : QList<int>{1, 5})) {
                const Figures velkora = runVelkora(surveyBench, hosts, services);
                const Figures pssh = runPssh(hosts, statusQueries(services));
                const Figures reference = timeCommand(refClient, {hostFile.fileName(), QString::number(services),
                                                                  SshTestHost::kUser, SshTestHost::kPassword});
                Figures sequential;
                if (hosts < kManyHosts) {
                    QString loop;
                    for (int i = 0; i < hosts; ++i)
                        loop += QStringLiteral("sshpass -p '%1' ssh %2 -p %3 %4@%5 \"%6\" >/dev/null || exit 1\n")
                                    .arg(SshTestHost::kPassword, sshOptions().join(QLatin1Char(' ')))
                                    .arg(kProxyPort)
                                    .arg(SshTestHost::kUser, hostAddress(i), statusQueries(services));
                    sequential = timeCommand(QStringLiteral("bash"), {QStringLiteral("-c"), loop});
                }
                std::printf("| %d | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                            hosts, services, delay, qPrintable(cell(velkora.wall)), qPrintable(cell(pssh.wall)),
                            qPrintable(cell(sequential.wall)), qPrintable(cell(reference.wall)),
                            qPrintable(cell(floor.wall)), qPrintable(ratio(velkora, pssh)),
                            qPrintable(ratio(velkora, reference)), qPrintable(cell(velkora.cpu)),
                            qPrintable(cell(pssh.cpu)), qPrintable(cell(reference.cpu)),
                            qPrintable(cell(velkora.stall, "%.1f")), qPrintable(cell(velkora.busy, "%.1f")),
                            qPrintable(cell(velkora.rssMiB, "%.1f")));
                std::fflush(stdout);
            }
        }
        proxy.terminate();
        proxy.waitForFinished(5000);
    }
    std::printf(
        "\nsequential ssh: skipped at N >= %d. Runs: median of %d, or one run when the first took over %.0f s.\n",
        kManyHosts, kRuns, kLongRunSeconds);
    return 0;
}
