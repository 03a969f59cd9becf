#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "ExpectNothing.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "store/DataBase.h"
#include "store/PreferencesStore.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

class TestPreferencesStore : public QObject {
    Q_OBJECT

    // Mounts a small tmpfs over `dir` (root only): read-only, or filled to the last byte.
    static bool mountTmpfs(const QString &dir, const QString &options) {
        // QProcess::execute returns the exit code, or a negative number if the program cannot
        // start or crashes, so only 0 counts as mounted.
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                  QStringLiteral("tmpfs"), dir}) == 0;
    }

private slots:
    // Today's "already running" text would send the operator looking for a process that does not exist.
    void unwritableFolder_isReportedAsSuch_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QString>("reason");
        // The reasons are the system's English error texts, so these rows depend on the language
        // in which the messages are produced.
        QTest::newRow("read-only") << "ro,size=64k" << false << "Read-only file system";
        QTest::newRow("full disk") << "size=64k" << true << "No space left on device";
    }
    void unwritableFolder_isReportedAsSuch() {
        QFETCH(QString, options);
        QFETCH(bool, fill);
        QFETCH(QString, reason);
        if (geteuid() != 0)
            QSKIP("mounting a small file system for the case needs root");
        QTemporaryDir dir;
        QVERIFY(mountTmpfs(dir.path(), options));
        // Declared after dir, so it runs first on every exit: the mount is gone before
        // QTemporaryDir tries to delete the folder. It is armed only once the mount has succeeded.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {dir.path()}); });
        if (fill) {
            QFile filler(dir.path() + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // 64 blocks of 4096 bytes come to 256 KiB, four times the 64 KiB mount, so the space
            // runs out before the count does. The flush matters: QFile buffers writes, and without
            // it a full disk might not show up inside the loop.
            for (int i = 0; i < 64 && filler.write(block) == block.size() && filler.flush(); ++i) {
            }
        }
        PreferencesStore store(dir.path());
        try {
            store.open();
            QFAIL("the store opened in a folder it cannot write");
        } catch (const VelkoraError &error) {
            QVERIFY2(error.message().contains(dir.path()), qPrintable(error.message()));
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
            QVERIFY2(!error.message().contains(QStringLiteral("already running")), qPrintable(error.message()));
        }
    }

    void unreadableFile_isRefusedAndLeftUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated JSON") << QByteArray(R"({"appServersList":["{}")") << "parse error";
        QTest::newRow("not an object") << QByteArray(R"(["a"])") << "does not hold a JSON object";
        QTest::newRow("a number where a text belongs")
            << QByteArray(R"({"serversData":5})") << "neither a text nor a list of texts";
        QTest::newRow("empty file") << QByteArray("") << "parse error";
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe", 3) << "parse error";
        // JSON, but a number no double holds: the reader refuses it as out of range, not as bad syntax.
        const QString overflow = QStringLiteral("number overflow parsing '1e400'");
        QTest::newRow("a number too large, the whole file") << QByteArray(R"({"x":1e400})") << overflow;
        QTest::newRow("a number too large in the server list")
            << QByteArray(R"({"appServersList":["{}",1e400]})") << overflow;
        QTest::newRow("a number too large as the snapshot") << QByteArray(R"({"serversData":1e400})") << overflow;
        QTest::newRow("a number too large, negative, as the watch")
            << QByteArray(R"({"watch":-1e400})") << "number overflow parsing '-1e400'";
        QTest::newRow("a number where a record text belongs")
            << QByteArray(R"({"appServersList":[1]})") << "neither a text nor a list of texts";
        QTest::newRow("lists nested a hundred thousand deep")
            << QByteArray(R"({"x":)") + QByteArray(100000, '[') + QByteArray(100000, ']') + '}'
            << "neither a text nor a list of texts";
    }
    void unreadableFile_isRefusedAndLeftUntouched() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/preferences.json");
        QVERIFY(writeTextFile(path, content));
        PreferencesStore prefs(dir.path());
        try {
            prefs.open();
            QFAIL("an unreadable file was accepted");
        } catch (const VelkoraError &error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
        QVERIFY(!prefs.isOpen());
        QVERIFY_THROWS_EXCEPTION(VelkoraError, prefs.setString("serversData", QStringLiteral("x")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    void secondStoreOnSameFolder_isRefused() {
        QTemporaryDir dir;
        PreferencesStore first(dir.path());
        first.open();
        PreferencesStore second(dir.path());
        try {
            second.open();
            QFAIL("a second store was allowed on the same preferences");
        } catch (const VelkoraError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("already running")), qPrintable(error.message()));
            // Both stores live in this process, so the holder named in the message has to be our
            // own process id.
            QVERIFY2(error.message().contains(QString::number(QCoreApplication::applicationPid())),
                     qPrintable(error.message()));
        }
    }

    void lockOfAKilledProcess_isTakenOver() {
        QTemporaryDir dir;
        QProcess writer;
        writer.start(QStringLiteral(BURST_WRITER), {dir.path()});
        // Waiting for the first output makes sure the writer is up and working before it is
        // killed.
        QVERIFY(writer.waitForReadyRead(10000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        // Until it is waited for, a killed child remains as a zombie and its process id still
        // looks alive, which could make its lock seem held.
        QVERIFY(writer.waitForFinished(10000));
        PreferencesStore prefs(dir.path());
        prefs.open();
        QVERIFY(prefs.isOpen());
    }

    void failedWrites_keepValueAndAreReportedOnce() {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Velkora");
        DataBase db(folder);
        awaitTask(db.init());
        QSignalSpy failures(&db, &DataBase::persistenceFailed);
        // Root ignores permissions, so make the folder impossible instead: a plain file takes its place.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeTextFile(folder, "in the way"));
        awaitTask(db.updateServiceList({}, QStringLiteral("a")));
        // Waiting here keeps the two saves apart, so two writes fail one after the other and the
        // single report below means something.
        DataBaseTestAccess::prefs(db).waitForWrites();
        awaitTask(db.saveOrUpdateServersData({}));
        DataBaseTestAccess::prefs(db).waitForWrites();
        QTRY_COMPARE(failures.size(), 1);
        QVERIFY2(failures.at(0).at(0).toString().contains(folder + QStringLiteral("/preferences.json")),
                 qPrintable(failures.at(0).at(0).toString()));
        // The failed write must not roll back the value in memory.
        QCOMPARE(DataBaseTestAccess::prefs(db).string(DataBase::serversData), QStringLiteral("[]"));
        // Gives a late second report 50 ms to arrive before the count is checked again.
        QVERIFY(nothingHappensWithin(50ms, [&] { return failures.size() != 1; }));
        QCOMPARE(failures.size(), 1);

        // After a write succeeds again, a new failure is reported again.
        QVERIFY(QFile::remove(folder));
        // With the plain file gone this save has to create the folder again, and its success is
        // what re-arms the report.
        awaitTask(db.saveOrUpdateServersData({}));
        DataBaseTestAccess::prefs(db).waitForWrites();
        QVERIFY(QFile::exists(folder + QStringLiteral("/preferences.json")));
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeTextFile(folder, "in the way"));
        awaitTask(db.saveOrUpdateServersData({}));
        DataBaseTestAccess::prefs(db).waitForWrites();
        QTRY_COMPARE(failures.size(), 2);
    }

    // The file's text is made on the writer's thread from a copy of the values taken at each change: changes
    // that follow while it writes are neither lost nor mixed in, and the last of a burst lands before the
    // store is gone.
    void burstOfChanges_landsAsTheLastStateBeforeTheStoreCloses() {
        QTemporaryDir dir;
        auto store = std::make_unique<PreferencesStore>(dir.path());
        store->open();
        const QString big(100000, QLatin1Char('x')); // long enough that a write overlaps the next changes
        for (int change = 0; change < 200; ++change) {
            store->setString(DataBase::serversData, big + QString::number(change));
            store->setStringList(DataBase::appServersList, {QString::number(change), QString::number(change + 1)});
        }
        store.reset();
        const QByteArray wanted = QByteArrayLiteral(R"({"serversData":")") + big.toUtf8() +
                                  QByteArrayLiteral(R"(199","appServersList":["199","200"]})");
        QCOMPARE(readTextFile(dir.path() + QStringLiteral("/preferences.json")), wanted);
    }

    void writerKilledMidBurst_leavesWholeState() {
        for (int round = 0; round < 5; ++round) {
            QTemporaryDir dir;
            QProcess writer;
            writer.start(QStringLiteral(BURST_WRITER), {dir.path()});
            QVERIFY(writer.waitForStarted(10000));
            // Let a varying number of generations go by, then kill it without warning.
            int announced = 0;
            // The rounds wait for at least 20, 60, 100, 140 and 180 lines, so the kill lands at
            // different points. Ten seconds of silence also ends the wait.
            while (announced < 20 + round * 40 && writer.waitForReadyRead(10000))
                announced += int(writer.readAll().count('\n'));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));

            QFile file(dir.path() + QStringLiteral("/preferences.json"));
            if (!file.exists())
                continue; // killed before the first write landed: the state before it
            QVERIFY(file.open(QIODevice::ReadOnly));
            const Json values = Json::parse(file.readAll().toStdString()); // throws on a torn file
            const Json &list = values.at("appServersList");
            // All 2000 entries of a generation carry the same text, so a short list or one
            // differing entry reveals a mix of two saves.
            QCOMPARE(list.size(), 2000u);
            const std::string generation = list.front().get<std::string>();
            for (const Json &element : list)
                QCOMPARE(element.get<std::string>(), generation);
            // Within one generation the list is written before the snapshot; either may be the last one saved.
            if (values.contains("serversData")) {
                // If the list holds generation 7, the snapshot may be 7, or 6 when the kill came
                // between the two writes.
                const int listGeneration = std::stoi(generation);
                const int dataGeneration = std::stoi(values.at("serversData").get<std::string>());
                QVERIFY(dataGeneration == listGeneration || dataGeneration == listGeneration - 1);
            }
        }
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file
// and not in a header.
VELKORA_TEST_MAIN(TestPreferencesStore, QCoreApplication)
#include "tst_PreferencesStore.moc"
