#include "TestFiles.h"
#include "TestMain.h"
#include "remote/UnitCatalogue.h"

#include <QCoreApplication>

using namespace UnitCatalogue;

// What systemd 252 printed for both lists on the real systemd test host, as the chooser asks them.
static QByteArray recorded(const char *name) {
    return readTextFile(QStringLiteral(VELKORA_REAL_OUTPUTS_DIR "/") + QLatin1String(name));
}
static ServerUnits recordedServer() {
    return readServerUnits(recorded("23-list-units-all.stdout"), recorded("24-list-unit-files.stdout"));
}

// A loaded unit's line as systemd pads it.
static QByteArray loadedLine(const QByteArray &name, const QByteArray &active = "active") {
    return name + "  loaded " + active + " running Test unit " + name + '\n';
}

// Reading what servers list of their units, and counting the union over servers.
class TestUnitCatalogue : public QObject {
    Q_OBJECT

private slots:
    void recordedLists_giveEveryUnitTheServerHas_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("running");
        QTest::newRow("running") << "velk-ok.service" << true << true;
        QTest::newRow("failed") << "velk-fail.service" << true << false;
        QTest::newRow("never started: its unit file alone") << "velk-off.service" << true << false;
        QTest::newRow("oneshot never run") << "velk-failstart.service" << true << false;
        QTest::newRow("instance of a template") << "velk-at@1.service" << true << true;
        QTest::newRow("template itself") << "velk-at@.service" << false << false;
        QTest::newRow("active, exited") << "systemd-sysusers.service" << true << true;
        QTest::newRow("masked") << "getty@tty1.service" << true << false;
        QTest::newRow("alias") << "sshd.service" << true << false;
        QTest::newRow("referred to, not found") << "auditd.service" << false << false;
        QTest::newRow("socket") << "dbus.socket" << true << true;
        QTest::newRow("socket listening") << "systemd-initctl.socket" << true << true;
        QTest::newRow("timer waiting") << "systemd-tmpfiles-clean.timer" << true << true;
        QTest::newRow("masked timer") << "apt-daily.timer" << true << false;
    }
    void recordedLists_giveEveryUnitTheServerHas() {
        QFETCH(QString, unit);
        QFETCH(bool, listed);
        QFETCH(bool, running);
        const ServerUnits read = recordedServer();
        QCOMPARE(read.units.contains(unit), listed);
        QCOMPARE(read.units.value(unit), running);
    }

    void recordedLists_readWhole() {
        const ServerUnits read = recordedServer();
        // 78 loaded lines, 123 unit files; 11 loaded ones are not found, 10 files are templates.
        QCOMPARE(read.units.size(), 116);
        QCOMPARE(std::count(read.units.cbegin(), read.units.cend(), true), 21);
        QCOMPARE(read.refusedLines, 0);
        QVERIFY(!read.cut);
        QCOMPARE(read.notes(), QString());
    }

    void loadedUnitLine_readsOrRefuses_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("columns"); // name, load, active, sub, description; none when refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("as systemd pads it")
            << QByteArray(
                   "cron.service                         loaded    active   running   Regular background program "
                   "processing daemon")
            << QStringList{"cron.service", "loaded", "active", "running",
                           "Regular background program processing daemon"}
            << "";
        QTest::newRow("not found") << QByteArray("auditd.service  not-found inactive dead      auditd.service")
                                   << QStringList{"auditd.service", "not-found", "inactive", "dead", "auditd.service"}
                                   << "";
        QTest::newRow("escaped name")
            << QByteArray(R"(systemd-fsck@dev-disk-by\x2duuid-0b1f.service loaded active exited File System Check)")
            << QStringList{R"(systemd-fsck@dev-disk-by\x2duuid-0b1f.service)", "loaded", "active", "exited",
                           "File System Check"}
            << "";
        QTest::newRow("no description") << QByteArray("a.timer loaded active waiting")
                                        << QStringList{"a.timer", "loaded", "active", "waiting", ""} << "";
        QTest::newRow("tabs between columns")
            << QByteArray("a.socket\tloaded\tactive\tlistening\tA  socket")
            << QStringList{"a.socket", "loaded", "active", "listening", "A  socket"} << "";
        QTest::newRow("a space in the name") << QByteArray("my app.service loaded active running My app")
                                             << QStringList{} << QString::fromUtf8("\"my\" is not a valid unit name.");
        QTest::newRow("a message, no unit")
            << QByteArray("Failed to connect to bus: No such file or directory") << QStringList{}
            << QString::fromUtf8("\"Failed\" is not a valid unit name.");
        QTest::newRow("three columns")
            << QByteArray("a.service loaded active") << QStringList{}
            << QString::fromUtf8("\"a.service loaded active\" is not a unit, its load, active and sub states.");
        QTest::newRow("glob") << QByteArray("a*.service loaded active running A") << QStringList{}
                              << QString::fromUtf8("\"a*.service\" is not a valid unit name.");
        QTest::newRow("option") << QByteArray("--all.service loaded active running A") << QStringList{}
                                << QString::fromUtf8("\"--all.service\" is not a valid unit name.");
        QTest::newRow("not ASCII") << QByteArray("caf\xc3\xa9.service loaded active running A") << QStringList{}
                                   << QString::fromUtf8("\"caf\u00e9.service\" is not a valid unit name.");
        QTest::newRow("invalid UTF-8") << QByteArray("a\xff.service loaded active running A") << QStringList{}
                                       << QString::fromUtf8("\"a\ufffd.service\" is not a valid unit name.");
        QTest::newRow("another type") << QByteArray("tmp.mount loaded active mounted /tmp") << QStringList{}
                                      << QString::fromUtf8("\u201ctmp.mount\u201d is not a service, timer or socket");
        const QByteArray longName = QByteArray(300, 'x') + ".service";
        QTest::newRow("name too long") << QByteArray(longName + " loaded active running A") << QStringList{}
                                       << QString::fromUtf8("\"") + QString(60, u'x') +
                                              QString::fromUtf8("\u2026\" is not a valid unit name.");
    }
    void loadedUnitLine_readsOrRefuses() {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, columns);
        QFETCH(QString, refusal);
        const LineReading reading = readLoadedUnitLine(line);
        QCOMPARE(reading.refusal, refusal);
        QCOMPARE(reading.unit.has_value(), !columns.isEmpty());
        if (reading.unit) {
            const ListedUnit &unit = *reading.unit;
            QCOMPARE((QStringList{unit.name, unit.load, unit.active, unit.sub, unit.description}), columns);
        }
    }

    // Lines that name no unit are counted and the first one said; the units around them are read.
    void serverUnits_leaveOutWhatNamesNoUnit() {
        const QByteArray loaded = loadedLine("a.service") + "\n   \nmy app.service loaded active running\n" +
                                  loadedLine("b.service", "failed") + "garbage\n";
        const ServerUnits read = readServerUnits(loaded, "c.timer disabled enabled\nd e f g\nx@.service static -\n");
        QCOMPARE(read.units, (QHash<QString, bool>{{"a.service", true}, {"b.service", false}, {"c.timer", false}}));
        QCOMPARE(read.refusedLines, 3);
        QCOMPARE(read.notes(), QString::fromUtf8("3 lines of its lists named no unit and were left out (the first: "
                                                 "\"my\" is not a valid unit name.)."));
    }

    // The largest answer a server may give (4 MiB) is read whole, but at most kMaxUnits units are kept.
    void serverUnits_boundWhatTheyKeep() {
        QByteArray loaded;
        for (int i = 0; loaded.size() < 4 * 1024 * 1024 - 64; ++i)
            loaded += loadedLine("unit-" + QByteArray::number(i) + ".service");
        const ServerUnits read = readServerUnits(loaded, "late.service enabled enabled\n");
        QCOMPARE(read.units.size(), ServerUnits::kMaxUnits);
        QVERIFY(read.cut);
        QVERIFY(!read.units.contains(QStringLiteral("late.service")));
        QCOMPARE(read.refusedLines, 0);
        QCOMPARE(read.notes(), QStringLiteral("It lists more than 20000 units; the rest were left out."));

        const ServerUnits garbage = readServerUnits(QByteArray(4 * 1024 * 1024, 'x'), QByteArray(1024 * 1024, '\n'));
        QVERIFY(garbage.units.isEmpty());
        QCOMPARE(garbage.refusedLines, 1);
        QVERIFY(garbage.firstRefusal.size() < 200);
    }

    // A unit loaded and with a unit file is one unit; it runs when the loaded list says so.
    void serverUnits_takeEachUnitOnce() {
        const ServerUnits read = readServerUnits(loadedLine("a.service"), "a.service enabled enabled\n");
        QCOMPARE(read.units, (QHash<QString, bool>{{"a.service", true}}));
    }

    void union_countsServersAndRunning() {
        Union catalogue;
        catalogue.add(QStringLiteral("127.0.0.2"),
                      readServerUnits(QByteArray(loadedLine("b.service") + loadedLine("a.service")), {}));
        catalogue.add(QStringLiteral("127.0.0.3"),
                      readServerUnits(loadedLine("a.service", "failed"), "c.socket disabled enabled\n"));
        catalogue.add(QStringLiteral("127.0.0.4"), readServerUnits(loadedLine("a.service"), {}));
        QCOMPARE(catalogue.serverCount(), 3);
        const QList<CataloguedUnit> units = catalogue.units();
        QCOMPARE(units.size(), 3);
        QCOMPARE(units.at(0).name, QStringLiteral("a.service"));
        QCOMPARE(units.at(0).servers, (QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
        QCOMPARE(units.at(0).running, 2);
        QCOMPARE(units.at(1).name, QStringLiteral("b.service"));
        QCOMPARE(units.at(1).servers, QStringList{"127.0.0.2"});
        QCOMPARE(units.at(1).running, 1);
        QCOMPARE(units.at(2).name, QStringLiteral("c.socket"));
        QCOMPARE(units.at(2).servers, QStringList{"127.0.0.3"});
        QCOMPARE(units.at(2).running, 0);
    }

    void commands_askWithoutSudoForServicesTimersAndSockets() {
        QCOMPARE(
            loadedUnitsCommand().join(u' '),
            QStringLiteral("systemctl list-units --all --type=service,timer,socket --plain --no-legend --no-pager"));
        QCOMPARE(
            unitFilesCommand().join(u' '),
            QStringLiteral("systemctl list-unit-files --type=service,timer,socket --plain --no-legend --no-pager"));
    }
};

VELKORA_TEST_MAIN(TestUnitCatalogue, QCoreApplication)
#include "tst_UnitCatalogue.moc"
