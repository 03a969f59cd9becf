#include "TestMain.h"
#include "remote/FailedUnits.h"
#include "remote/ListedUnits.h"
#include "remote/UnitWatcher.h"
#include "store/IgnoreRules.h"

#include <QFile>
#include <QTest>

namespace {

// One recorded answer of real systemd 252 (tests/data/real-systemd), byte for byte.
QByteArray realOutput(const char *file) {
    QFile recorded(QStringLiteral(VELKORA_REAL_OUTPUTS_DIR "/") + QLatin1String(file));
    if (!recorded.open(QIODevice::ReadOnly))
        qFatal("missing recorded output %s", file);
    return recorded.readAll();
}

QStringList namesOf(const QList<ListedUnit> &units) {
    QStringList names;
    for (const ListedUnit &unit : units)
        names.append(unit.name);
    return names;
}

QStringList namesOf(const QList<ServiceStatus> &units) {
    QStringList names;
    for (const ServiceStatus &unit : units)
        names.append(unit.serviceName);
    return names;
}

const QStringList kFailedOnHost{QStringLiteral("backup.service"), QStringLiteral("velk-badset.service"),
                                QStringLiteral("velk-fail.service"), QStringLiteral("velk-gone.service"),
                                QStringLiteral("velk\\x2descaped.service")};

} // namespace

// The reading of `systemctl list-units --plain --no-legend` and what the list makes of a server's failed
// units: real systemd 252's own outputs, and what no systemctl prints.
class TestListedUnits : public QObject {
    Q_OBJECT

private slots:
    void parse_readsRealListings_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("failed units, plain") << realOutput("25-list-failed.stdout") << kFailedOnHost;
        QTest::newRow("failed units, with the marks of a terminal")
            << realOutput("27-list-failed-no-plain.stdout") << kFailedOnHost;
        QTest::newRow("as the host boots")
            << realOutput("26-list-failed-boot.stdout") << QStringList{QStringLiteral("velk-fail.service")};
        QTest::newRow("no failed unit") << QByteArray() << QStringList();
    }
    void parse_readsRealListings() {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, names);
        const UnitListing listing = ListedUnits::parse(output);
        QCOMPARE(listing.problems, QStringList());
        QCOMPARE(namesOf(listing.units), names);
    }

    void parse_keepsEveryColumnOfALine() {
        const UnitListing listing = ListedUnits::parse(realOutput("25-list-failed.stdout"));
        QCOMPARE(listing.units.value(0),
                 (ListedUnit{QStringLiteral("backup.service"), QStringLiteral("loaded"), QStringLiteral("failed"),
                             QStringLiteral("failed"), QStringLiteral("Nightly backup, with spaces  and  tabs")}));
        QCOMPARE(listing.units.value(1).load, QStringLiteral("bad-setting"));
        QCOMPARE(listing.units.value(3).load, QStringLiteral("not-found"));
    }

    // Every unit systemd 252 lists on the host, of every type and load state, reads as a unit.
    void parse_readsEveryUnitOfAWholeListing() {
        const QByteArray output = realOutput("29-list-all.stdout");
        const UnitListing listing = ListedUnits::parse(output);
        QCOMPARE(listing.problems, QStringList());
        QCOMPARE(listing.units.size(), output.count('\n'));
        QVERIFY(namesOf(listing.units).contains(QStringLiteral("-.slice")));
    }

    void parse_badInput_isToldAndLeftOut_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("problem");
        const QByteArray good = "velk-fail.service loaded failed failed Velkora reference unit (fails)\n";
        QTest::newRow("garbage") << QByteArray("\x01\x02 hello\n") << QStringList()
                                 << QStringLiteral("Line 1: \"\x01\x02 hello\" is not a unit");
        QTest::newRow("cut short") << good + "backup.service loaded fai" << QStringList{"velk-fail.service"}
                                   << QStringLiteral("Line 2: the listing ends in the middle");
        QTest::newRow("not UTF-8") << QByteArray("bad.service loaded failed failed \xff\xfe\n") + good
                                   << QStringList{"velk-fail.service"}
                                   << QStringLiteral("Line 1: the line is not valid UTF-8.");
        QTest::newRow("a name with a space") << QByteArray("my unit.service loaded failed failed x\n") << QStringList()
                                             << QStringLiteral("Line 1: \"my\" is not a valid unit name.");
        QTest::newRow("a name that is a pattern")
            << QByteArray("velk-*.service loaded failed failed x\n") << QStringList()
            << QStringLiteral("Line 1: \"velk-*.service\" is not a valid unit name.");
        QTest::newRow("a name of no unit type") << QByteArray("velk.exe loaded failed failed x\n") << QStringList()
                                                << QStringLiteral("Line 1: \"velk.exe\" is not a valid unit name.");
        QTest::newRow("an option for a name")
            << QByteArray("--force.service loaded failed failed x\n") << QStringList()
            << QStringLiteral("Line 1: \"--force.service\" is not a valid unit name.");
        QTest::newRow("a load state systemd never prints")
            << QByteArray("velk-fail.service broken failed failed x\n") << QStringList()
            << QStringLiteral("Line 1: velk-fail.service has a load state systemd does not print: \"broken\".");
        QTest::newRow("too few words") << QByteArray("velk-fail.service loaded failed\n") << QStringList()
                                       << QStringLiteral("Line 1: \"velk-fail.service loaded failed\" is not a unit");
        QTest::newRow("a line of 5 KiB") << QByteArray(5000, 'x') + '\n' + good << QStringList{"velk-fail.service"}
                                         << QStringLiteral("Line 1: the line is 5000 bytes long");
    }
    void parse_badInput_isToldAndLeftOut() {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, names);
        QFETCH(QString, problem);
        const UnitListing listing = ListedUnits::parse(output);
        QCOMPARE(namesOf(listing.units), names);
        QCOMPARE(listing.badLines, 1);
        QVERIFY2(listing.problems.value(0).startsWith(problem), qPrintable(listing.problems.value(0)));
    }

    // A list of 4 MiB, the most a command may print: read within its bounds, the rest told once.
    void parse_hugeListing_isCutAtItsBound() {
        QByteArray output;
        for (int i = 0; output.size() < 4 * 1024 * 1024; ++i)
            output += "unit-" + QByteArray::number(i) + ".service loaded failed failed Unit number " +
                      QByteArray::number(i) + '\n';
        const UnitListing listing = ListedUnits::parse(output);
        QCOMPARE(listing.units.size(), ListedUnits::kMaxUnits);
        QCOMPARE(listing.badLines, 1);
        QVERIFY2(listing.problems.value(0).contains(QStringLiteral("more than 20000 units")),
                 qPrintable(listing.problems.value(0)));
    }

    // Among the failed units: those not among the services, not ignored, and with a unit file.
    void discover_showsFailedUnitsNobodyWatches_data() {
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{QStringLiteral("backup.service"), QStringLiteral("velk-badset.service"),
                              QStringLiteral("velk-fail.service"), QStringLiteral("velk\\x2descaped.service")};
        QTest::newRow("none watched") << QStringList() << QStringList() << all;
        QTest::newRow("a service named without its type") << QStringList{QStringLiteral("velk-fail")} << QStringList()
                                                          << QStringList{all.at(0), all.at(1), all.at(3)};
        QTest::newRow("named with its type") << QStringList{QStringLiteral("backup.service")} << QStringList()
                                             << QStringList{all.at(1), all.at(2), all.at(3)};
        QTest::newRow("ignored by a pattern")
            << QStringList() << QStringList{QStringLiteral("velk-*")} << QStringList{all.at(0), all.at(3)};
    }
    void discover_showsFailedUnitsNobodyWatches() {
        QFETCH(QStringList, services);
        QFETCH(QStringList, patterns);
        QFETCH(QStringList, shown);
        const FailedUnits::Found found =
            FailedUnits::discover(realOutput("25-list-failed.stdout"), services, {patterns, true});
        QCOMPARE(namesOf(found.units), shown);
        QCOMPARE(found.note, QString());
        for (const ServiceStatus &unit : found.units) {
            QVERIFY(unit.discovered);
            QCOMPARE(unit.state, ServiceState::Failed);
        }
    }

    void discover_saysWhatALoadStateMeans() {
        const FailedUnits::Found found = FailedUnits::discover(realOutput("25-list-failed.stdout"), {}, {});
        QCOMPARE(found.units.value(0).detail, QStringLiteral("failed (failed)"));
        QCOMPARE(found.units.value(1).detail, QStringLiteral("failed (failed); its unit file has a bad setting"));
    }

    void discover_badLines_areNoted() {
        const FailedUnits::Found found =
            FailedUnits::discover("velk-fail.service loaded failed failed x\nnonsense\n", {}, {});
        QCOMPARE(namesOf(found.units), QStringList{QStringLiteral("velk-fail.service")});
        QVERIFY2(found.note.startsWith(QStringLiteral("1 line(s) of systemctl's list")), qPrintable(found.note));
    }

    // An older systemctl that refuses --plain (systemd 252's own words for an option it does not know) is
    // asked again without it; any other answer is read as it is.
    void fallback_leavesOutWhatSystemctlRefuses() {
        const QByteArray refusal = "systemctl: unrecognized option '--plain'\n";
        const auto fallback = FailedUnits::fallbackAfter(refusal, {});
        QVERIFY(fallback);
        QCOMPARE(fallback->query, (FailedUnits::Query{false, true}));
        QVERIFY(!FailedUnits::command(fallback->query).contains(QStringLiteral("--plain")));
        QVERIFY(!FailedUnits::fallbackAfter(refusal, fallback->query));
        QVERIFY(!FailedUnits::fallbackAfter(realOutput("25-list-failed.stdout"), {}));
        QVERIFY(!FailedUnits::fallbackAfter(realOutput("28-list-unrecognized-option.stderr"), {}));
        const auto state = FailedUnits::fallbackAfter("systemctl: unrecognized option '--state=failed'\n", {});
        QVERIFY(state && FailedUnits::command(state->query).contains(QStringLiteral("--failed")));
    }

    void ignoreRules_matchLikeAShell_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("skipTransient");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("a user's manager") << QStringLiteral("user@1000.service") << true << true;
        QTest::newRow("podman's timer") << QStringLiteral("podman-auto-update.timer") << true << true;
        QTest::newRow("a session scope") << QStringLiteral("session-4.scope") << true << true;
        QTest::newRow("a session scope, transient shown") << QStringLiteral("session-4.scope") << false << false;
        QTest::newRow("systemd-run's unit") << QStringLiteral("run-u17.service") << true << true;
        QTest::newRow("an ordinary unit") << QStringLiteral("backup.service") << true << false;
        QTest::newRow("a unit named like run") << QStringLiteral("runner.service") << true << false;
    }
    void ignoreRules_matchLikeAShell() {
        QFETCH(QString, unit);
        QFETCH(bool, skipTransient);
        QFETCH(bool, ignored);
        IgnoreRules rules = IgnoreRules::defaults();
        rules.skipTransient = skipTransient;
        QCOMPARE(rules.ignores(unit), ignored);
    }

    // The watcher's report: the units' states, then the failed units' listing as systemctl printed it.
    void watcherReport_carriesTheFailedListing() {
        const QByteArray said = "active\nfailed\n#failed\n" + realOutput("26-list-failed-boot.stdout") + ".\n";
        const QStringList units{QStringLiteral("velk-ok.service"), QStringLiteral("velk-fail.service")};
        QCOMPARE(UnitWatcher::latestStates(said, units).value(units.at(1)), QStringLiteral("failed"));
        QCOMPARE(UnitWatcher::latestFailedListing(said), realOutput("26-list-failed-boot.stdout"));
        QCOMPARE(UnitWatcher::latestFailedListing("active\n#failed\n.\n"), QByteArray());
        QCOMPARE(UnitWatcher::latestFailedListing("active\n.\n"), std::nullopt);
    }
};

VELKORA_TEST_MAIN(TestListedUnits, QCoreApplication)
#include "tst_ListedUnits.moc"
