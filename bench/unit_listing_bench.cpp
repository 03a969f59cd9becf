// Reads a listing of 1,000 loaded units (real systemd 252's lines of `list-units --all --plain
// --no-legend`, named apart) as the survey and the watch read a server's failed units, on this thread, and
// prints how long the parse and the choice of not-watched units take: the worst a server of 1,000 units
// costs the user-interface thread, all of them failed. With --units N, N units. Prints figures only.
#include "remote/FailedUnits.h"
#include "remote/ListedUnits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

namespace {

// N lines in systemd's columns, each a unit of the recorded listing renamed "ui-NAME" and failed.
QByteArray listingOf(int units) {
    QFile recorded(QStringLiteral(VELKORA_REAL_OUTPUTS_DIR "/29-list-all.stdout"));
    if (!recorded.open(QIODevice::ReadOnly))
        qFatal("missing recorded output 29-list-all.stdout");
    const QList<QByteArray> lines = recorded.readAll().split('\n');
    QByteArray listing;
    for (int i = 0; i < units; ++i) {
        const QByteArray line = lines.at(i % (lines.size() - 1)).simplified();
        const QList<QByteArray> words = line.split(' ');
        const QByteArray name = 'u' + QByteArray::number(i) + '-' + words.at(0);
        listing += name.leftJustified(40) + " loaded      failed   failed    " + words.mid(4).join(' ') + '\n';
    }
    return listing;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption({QStringLiteral("units"), QStringLiteral("Units listed (default 1000)."), QStringLiteral("N")});
    options.addOption({QStringLiteral("runs"), QStringLiteral("Runs (default 20)."), QStringLiteral("K")});
    options.process(app);
    const int units =
        options.value(QStringLiteral("units")).isEmpty() ? 1000 : options.value(QStringLiteral("units")).toInt();
    const int runs =
        options.value(QStringLiteral("runs")).isEmpty() ? 20 : options.value(QStringLiteral("runs")).toInt();
    const QByteArray listing = listingOf(units);
    std::printf("unit listing units=%d bytes=%lld runs=%d\n", units, qlonglong(listing.size()), runs);
    QList<double> parse;
    QList<double> discover;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const UnitListing read = ListedUnits::parse(listing);
        parse.append(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        const FailedUnits::Found found = FailedUnits::discover(
            listing, {QStringLiteral("nginx"), QStringLiteral("postgresql")}, IgnoreRules::defaults());
        discover.append(double(clock.nsecsElapsed()) / 1e6);
        if (read.units.size() != units || read.badLines != 0)
            qFatal("the listing read %lld units, %lld bad lines: %s", qlonglong(read.units.size()),
                   qlonglong(read.badLines), qPrintable(read.problems.join(u'\n')));
        if (run == 0)
            std::printf("not watched after the ignore rules: %lld units\n", qlonglong(found.units.size()));
    }
    std::sort(parse.begin(), parse.end());
    std::sort(discover.begin(), discover.end());
    std::printf("parse: median %.2f ms, longest %.2f ms\n", parse.at(runs / 2), parse.last());
    std::printf("parse and choose the not-watched units: median %.2f ms, longest %.2f ms\n", discover.at(runs / 2),
                discover.last());
    return 0;
}
