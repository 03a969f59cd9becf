// The unit chooser at a server with 1,000 loaded units (800 running, 150 failed, 50 exited oneshots, each
// with its unit file), on the SSH test host: both lists read over a fresh connection, parsed and counted
// into the chooser's model. Prints, as the median of several runs, the wall time of a read and the
// user-interface thread's CPU time over it (libssh works on the connection's own thread; the target is
// under 50 ms), the parse and count alone, and those of the largest list a server may send. Needs root for the test
// host; run it with a keyring of its own (bench/unit_chooser.sh).
#include "AwaitTask.h"
#include "ProcessFigures.h"
#include "SshTestHost.h"
#include "TestHome.h"
#include "TestStore.h"
#include "fleet/UnitChoiceModel.h"
#include "remote/ServerUnitsReader.h"
#include "remote/SshCommandChannel.h"
#include "store/DataBase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

using namespace ProcessFigures;

constexpr int kUnits = 1000;
constexpr int kRuns = 9;

const char *kindOf(int unit) {
    if (unit % 20 == 0)
        return "exited";
    return unit % 20 < 4 ? "failed" : "active";
}

// Both lists as the server prints them, read once outside the measured runs.
std::pair<QByteArray, QByteArray> rawLists(const SshTestHost &host) {
    return awaitTask([&host]() -> QCoro::Task<std::pair<QByteArray, QByteArray>> {
        SshCommandChannel channel;
        co_await channel.open(QStringLiteral("127.0.0.1"), host.port(), SshTestHost::kUser, SshTestHost::kPassword);
        QByteArray loaded = co_await channel.runCommand(UnitCatalogue::loadedUnitsCommand(), {});
        QByteArray files = co_await channel.runCommand(UnitCatalogue::unitFilesCommand(), {});
        co_await channel.close();
        co_return std::pair(std::move(loaded), std::move(files));
    }());
}

} // namespace

int main(int argc, char **argv) {
    TestHome::prepare();
    QCoreApplication app(argc, argv);
    if (const QString why = SshTestHost::whyUnavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "unit_chooser_bench: %s\n", qPrintable(why));
        return 1;
    }
    SshTestHost host;
    if (const QString error = host.start(); !error.isEmpty()) {
        std::fprintf(stderr, "unit_chooser_bench: %s\n", qPrintable(error));
        return 1;
    }
    for (int unit = 0; unit < kUnits; ++unit)
        host.setUnit(QStringLiteral("bench-unit-%1").arg(unit, 4, 10, QLatin1Char('0')), QLatin1String(kindOf(unit)));
    DataBase &store = testStore();
    awaitTask(store.init());
    awaitTask(store.updateServerList(QStringLiteral("127.0.0.1"), QString::number(host.port()), SshTestHost::kUser,
                                     SshTestHost::kPassword));

    const auto [loaded, files] = rawLists(host);
    QList<double> wall;
    QList<double> uiThread;
    qsizetype rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        UnitChoiceModel model;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        ServerUnitsReader reader(store);
        const QList<ServerUnitsReader::Reading> readings = awaitTask(reader.read({QStringLiteral("127.0.0.1")}));
        UnitCatalogue::Union catalogue;
        for (const ServerUnitsReader::Reading &reading : readings) {
            if (!reading.units) {
                std::fprintf(stderr, "unit_chooser_bench: %s\n", qPrintable(reading.failure));
                return 1;
            }
            catalogue.add(reading.address, *reading.units);
        }
        model.setCatalogue(catalogue);
        uiThread.append(threadCpuMs() - cpuBefore);
        wall.append(double(clock.nsecsElapsed()) / 1e6);
        rows = model.rowCount();
    }
    QList<double> parse;
    for (int run = 0; run < kRuns; ++run) {
        const double cpuBefore = threadCpuMs();
        UnitCatalogue::Union catalogue;
        catalogue.add(QStringLiteral("127.0.0.1"), UnitCatalogue::readServerUnits(loaded, files));
        UnitChoiceModel model;
        model.setCatalogue(catalogue);
        parse.append(threadCpuMs() - cpuBefore);
    }
    std::printf(
        "unit chooser, one server with %d loaded units (%lld rows; lists of %lld and %lld bytes), median of %d:\n",
        kUnits, static_cast<long long>(rows), static_cast<long long>(loaded.size()),
        static_cast<long long>(files.size()), kRuns);
    std::printf(
        "  read over a fresh connection, parsed, counted: %.1f ms wall, %.1f ms of the UI thread (target < 50)\n",
        median(wall), median(uiThread));
    std::printf("  parse and count alone: %.2f ms of the UI thread\n", median(parse));
    // The largest answer a server may give: 4 MiB of loaded units, of which the first kMaxUnits are kept.
    QByteArray largest;
    for (int unit = 0; largest.size() < 4 * 1024 * 1024 - 128; ++unit)
        largest += "bench-unit-" + QByteArray::number(unit) + ".service loaded active running Bench unit\n";
    QList<double> parseLargest;
    for (int run = 0; run < kRuns; ++run) {
        const double cpuBefore = threadCpuMs();
        UnitCatalogue::Union catalogue;
        catalogue.add(QStringLiteral("127.0.0.1"), UnitCatalogue::readServerUnits(largest, {}));
        UnitChoiceModel model;
        model.setCatalogue(catalogue);
        parseLargest.append(threadCpuMs() - cpuBefore);
    }
    std::printf("  parse and count of a 4 MiB list (%lld units kept): %.1f ms of the UI thread\n",
                static_cast<long long>(UnitCatalogue::ServerUnits::kMaxUnits), median(parseLargest));
    return median(uiThread) < 50 ? 0 : 2;
}
