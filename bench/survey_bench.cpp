// Surveys N servers with M services each on the SSH test host and prints the wall time and the
// longest stall of the user-interface thread's event loop during the survey. Prints figures only.
#include "AwaitTask.h"
#include "CheckServicesState.h"
#include "DataBase.h"
#include "SshTestHost.h"
#include "TestHome.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <ctime>

// Ticks every millisecond and keeps the longest gap between two ticks beyond that millisecond: the
// longest the event loop could not run a timer. It also keeps the longest time the user-interface
// thread itself was busy within one gap, which tells our own work apart from a machine so loaded
// (here by the test servers on the same cores) that the thread was simply not scheduled.
class StallMeter {
public:
    struct Figures {
        double longestStallMs = 0;
        double longestBusyMs = 0;
    };
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 busy = threadCpuNanoseconds();
            m_figures.longestStallMs = std::max(m_figures.longestStallMs, double(now - m_last - 1000000) / 1e6);
            m_figures.longestBusyMs = std::max(m_figures.longestBusyMs, double(busy - m_lastBusy) / 1e6);
            m_last = now;
            m_lastBusy = busy;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_lastBusy = threadCpuNanoseconds();
        m_figures = {};
        m_timer.start();
    }
    Figures stop() {
        m_timer.stop();
        return m_figures;
    }

private:
    static qint64 threadCpuNanoseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastBusy = 0;
    Figures m_figures;
};

int main(int argc, char **argv) {
    TestHome::prepare();
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("servers"), QStringLiteral("Servers to survey (1-200)."), QStringLiteral("N"),
                       QStringLiteral("5")});
    options.addOption(
        {QStringLiteral("services"), QStringLiteral("Services per server."), QStringLiteral("M"), QStringLiteral("5")});
    options.addOption(
        {QStringLiteral("runs"), QStringLiteral("Surveys to run."), QStringLiteral("R"), QStringLiteral("3")});
    options.process(app);
    const int servers = std::clamp(options.value(QStringLiteral("servers")).toInt(), 1, 200);
    const int services = std::clamp(options.value(QStringLiteral("services")).toInt(), 0, 50);
    const int runs = std::clamp(options.value(QStringLiteral("runs")).toInt(), 1, 20);

    if (QString why = SshTestHost::whyUnavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
        return 2;
    }
    QStringList addresses;
    for (int i = 1; i <= servers; ++i)
        addresses.append(QStringLiteral("127.0.%1.%2").arg(i / 250).arg(i % 250 + 1));
    SshTestHost host(addresses);
    if (QString error = host.start(); !error.isEmpty()) {
        std::fprintf(stderr, "cannot start the test host: %s\n", qPrintable(error));
        return 2;
    }
    DataBase &db = DataBase::instance();
    awaitTask(db.init());
    for (int s = 0; s < services; ++s)
        host.setUnit(QStringLiteral("svc%1").arg(s), s % 2 ? QStringLiteral("active") : QStringLiteral("inactive"));
    for (const QString &address : addresses) {
        awaitTask(
            db.updateServerList(address, QString::number(host.port()), SshTestHost::kUser, SshTestHost::kPassword));
        for (int s = 0; s < services; ++s)
            awaitTask(db.updateServiceList({address}, QStringLiteral("svc%1").arg(s)));
    }

    std::printf("servers=%d services=%d\n", servers, services);
    StallMeter stalls;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer wall;
        stalls.start();
        wall.start();
        int dialogs = 0;
        CheckServicesState checker;
        const QList<Json> snapshot = awaitTask(
            checker.serversChecker([&](const QString &, const QString &) { ++dialogs; }), std::chrono::minutes(10));
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const StallMeter::Figures stall = stalls.stop();
        std::printf("run %d: %.2f s, longest event-loop stall %.2f ms, longest UI-thread work between two ticks "
                    "%.2f ms, %lld servers, %d failed\n",
                    run, seconds, stall.longestStallMs, stall.longestBusyMs, qlonglong(snapshot.size()), dialogs);
    }
    return 0;
}
