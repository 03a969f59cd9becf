/*
 * Starts a small probe program in child processes, with and without a preloaded library, and
 * judges from its one result line, its stderr and a packet counter whether a socket call was
 * refused or let through. Calls to addresses outside loopback go through a shell script that first
 * builds a private network namespace and adds lines of its own to the output, which run() sorts
 * from the probe's. Calls to loopback run directly against listeners opened in the test process.
 * The last test reads CTest's own list of tests and checks the preload and the failure pattern in
 * it.
 */
#include "TestHome.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <unistd.h>

namespace {

// What one run of the probe left behind.
struct ProbeRun {
    // Stays false when the script stops during its setup, since "set -e" ends it before the echo;
    // the tests then skip instead of failing.
    bool isolated = false; // the namespace and its interfaces were made
    QString outcome;       // the probe's "CALL RESULT" line
    QString stderrText;
    // Remains -1 when no "sent" line was read, so a missing count cannot pass for zero packets.
    // The script takes field 11 of /proc/net/dev: the interface name, eight receive fields, the
    // bytes sent, then the packets sent.
    int packetsSent = -1; // by the namespace's only way out, while the probe ran
    // Empty after a clean exit, so the tests can check it before they look at the other fields.
    QString failure;      // why the probe could not be run
};

// A network namespace of the probe's own, with lo and a veth pair as its only way out, 10.0.0.2/24 on
// g0, so an address outside loopback has a route and a packet that leaves is counted on g0. IPv6 is
// off on the pair: it would send router solicitations of its own.
const QString kIsolatedRun = QStringLiteral(R"sh(set -e
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6
ip link set lo up
ip link add g0 type veth peer name g1
ip addr add 10.0.0.2/24 dev g0
ip link set g0 up
ip link set g1 up
sent() { awk '$1 == "g0:" { print $11 }' /proc/net/dev; }
before=$(sent)
echo isolated
"$@"
echo "sent $(($(sent) - before))"
)sh");

// A test started by CTest carries LD_PRELOAD itself. Left in place, it would guard the rows meant
// to run without the guard, and an inherited log path would collect refusals that are expected
// here.
QProcessEnvironment environmentWithoutGuard() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("VELKORA_LOOPBACK_GUARD_LOG"));
    return environment;
}

// The probe's command line, with the guard preloaded or not.
QStringList probeCommand(bool guarded, const QStringList &arguments) {
    QStringList command;
    // "env" sets the variable for the probe alone, so unshare, the shell, ip and awk run without
    // the guard even though they belong to the same chain of processes.
    if (guarded)
        command << QStringLiteral("env") << QStringLiteral("LD_PRELOAD=" LOOPBACK_GUARD);
    return command << QStringLiteral(LOOPBACK_GUARD_PROBE) << arguments;
}

// Shared by both kinds of run. Without the script no "isolated" or "sent" line appears, and those
// two fields keep their defaults.
ProbeRun run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment) {
    ProbeRun result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Well above the ten seconds the probe itself waits for a TCP handshake, so an unanswered
    // connect ends by itself first. A program that cannot be started also ends up in this branch,
    // because waitForFinished() returns false for it.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Lets the killed child be collected before the QProcess goes out of scope. Whatever it
        // had printed is dropped.
        process.waitForFinished(5000);
        result.failure = program + QStringLiteral(" did not finish");
        return result;
    }
    result.stderrText = QString::fromLocal8Bit(process.readAllStandardError());
    // For example "isolated", "tcp-connect ENETUNREACH", "sent 0" give isolated = true, that
    // middle line as the outcome and packetsSent = 0. The newline at the end leaves one empty
    // piece, which the last condition ignores.
    for (const QString &line : QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("isolated"))
            result.isolated = true;
        else if (line.startsWith(QLatin1String("sent ")))
            result.packetsSent = line.mid(5).toInt();
        else if (!line.isEmpty())
            result.outcome = line;
    }
    // The probe exits with 0 even when its call was refused, so a refusal is no failure here.
    // Another exit code means wrong arguments or a command of the script that failed.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        result.failure = program + QStringLiteral(" failed: ") + result.stderrText;
    return result;
}

// Runs the probe where nothing it sends can reach any network but the namespace's own veth pair:
// a guard that failed must not turn into traffic.
ProbeRun runIsolated(bool guarded, const QStringList &arguments, const QString &guardLog = {}) {
    // Root may create a network namespace directly. Another user first needs a user namespace in
    // which it is mapped to root, which also gives it the right to set up the interfaces.
    QStringList unshare{QStringLiteral("--net")};
    if (geteuid() != 0)
        unshare = QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--net")};
    QProcessEnvironment environment = environmentWithoutGuard();
    // Set on unshare's environment and inherited down to the probe, unlike LD_PRELOAD, which is
    // added only at the last step.
    if (!guardLog.isEmpty())
        environment.insert(QStringLiteral("VELKORA_LOOPBACK_GUARD_LOG"), guardLog);
    // With "sh -c", the first argument after the script becomes $0, hence the second "sh". The
    // rest is the probe's command line, which the script runs as "$@"; without that placeholder
    // its first word would be lost.
    return run(QStringLiteral("unshare"),
               unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), kIsolatedRun, QStringLiteral("sh")} +
                   probeCommand(guarded, arguments),
               environment);
}

} // namespace

class TestLoopbackGuard : public QObject {
    Q_OBJECT

private slots:
    // The column "line" holds the part of the guard's message between its fixed beginning and the
    // process id. Rows without the guard leave it empty, as it is not compared for them.
    void outsideLoopback_refusedBeforeAnyPacket_data() {
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("TCP to 10.0.0.1:22")
            << true << QStringList{"tcp-connect", "10.0.0.1", "22"} << "connect() to 10.0.0.1:22";
        QTest::newRow("UDP sendto 10.0.0.1:53")
            << true << QStringList{"udp-sendto", "10.0.0.1", "53"} << "sendto() to 10.0.0.1:53";
        QTest::newRow("UDP sendmsg") << true << QStringList{"udp-sendmsg", "10.0.0.1", "53"}
                                     << "sendmsg() to 10.0.0.1:53";
        QTest::newRow("UDP sendmmsg") << true << QStringList{"udp-sendmmsg", "10.0.0.1", "53"}
                                      << "sendmmsg() to 10.0.0.1:53";
        QTest::newRow("UDP connect") << true << QStringList{"udp-connect", "10.0.0.1", "53"}
                                     << "connect() to 10.0.0.1:53";
        QTest::newRow("IPv4 inside IPv6")
            << true << QStringList{"tcp-connect", "::ffff:10.0.0.1", "22"} << "connect() to [::ffff:10.0.0.1]:22";
        // The namespace has no IPv6 route to this address, so the kernel can answer ENETUNREACH as
        // well. Here it is the line on stderr that shows the guard refused.
        QTest::newRow("IPv6 unique local")
            << true << QStringList{"tcp-connect", "fd00::1", "22"} << "connect() to [fd00::1]:22";
        // Without the guard the same calls do send, so a count of zero above means something.
        QTest::newRow("TCP, no guard") << false << QStringList{"tcp-connect", "10.0.0.1", "22"} << "";
        QTest::newRow("UDP, no guard") << false << QStringList{"udp-sendto", "10.0.0.1", "53"} << "";
    }
    void outsideLoopback_refusedBeforeAnyPacket() {
        QFETCH(bool, guarded);
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const ProbeRun probe = runIsolated(guarded, arguments);
        // Must come before the check of probe.failure: a setup that is not permitted sets a
        // failure too, and would turn a machine without namespaces into a failed test.
        if (!probe.isolated)
            QSKIP(qPrintable(QStringLiteral("no network namespace of the probe's own (needs root, or user "
                                            "namespaces, and veth), so no address outside loopback is tried: ") +
                             probe.failure));
        QVERIFY2(probe.failure.isEmpty(), qPrintable(probe.failure));
        if (guarded) {
            QCOMPARE(probe.outcome, arguments.first() + QStringLiteral(" ENETUNREACH"));
            // Compared, never printed: this test's own output must stay free of the line CTest looks for.
            const QString expected = QStringLiteral(LOOPBACK_GUARD_LINE " ") + line + QStringLiteral(" (pid ");
            // The process id differs in each run, so only the beginning is compared; counting the
            // newlines rules out a second message after it.
            QVERIFY2(probe.stderrText.startsWith(expected) && probe.stderrText.count(QLatin1Char('\n')) == 1,
                     "stderr is not the one line that names the refused address");
            QCOMPARE(probe.packetsSent, 0);
        } else {
            QCOMPARE(probe.stderrText, QString());
            // Address resolution requests count as packets too, and may be all that leaves when
            // nobody answers, so any number above zero is enough.
            QVERIFY2(probe.packetsSent > 0, qPrintable(QString::number(probe.packetsSent)));
        }
    }

    // A process whose stderr someone else reads (sshd, a QProcess) still leaves its refusal in the log.
    void refusal_alsoLandsInTheLog() {
        // Only the directory exists beforehand. The guard has to create the log file itself, or
        // the open() below fails.
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("guard.log"));
        const ProbeRun probe =
            runIsolated(true, {QStringLiteral("tcp-connect"), QStringLiteral("10.0.0.1"), QStringLiteral("22")}, log);
        if (!probe.isolated)
            QSKIP("no network namespace of the probe's own");
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // QVERIFY instead of QCOMPARE, which would print both texts on a mismatch and so put the
        // guard's line into this test's output.
        QVERIFY(file.readAll() == probe.stderrText.toLocal8Bit());
    }

    // "listener" is a kind and an address; "arguments" still lacks the port or the socket path,
    // which is known only once the listener is open.
    void loopback_passes_data() {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("TCP to 127.0.0.1") << "tcp 127.0.0.1" << QStringList{"tcp-connect", "127.0.0.1"};
        QTest::newRow("TCP to 127.0.0.2") << "tcp 127.0.0.2" << QStringList{"tcp-connect", "127.0.0.2"};
        QTest::newRow("TCP to ::1") << "tcp ::1" << QStringList{"tcp-connect", "::1"};
        // The listener is plain IPv4, because the kernel carries a connection to a mapped address
        // over IPv4.
        QTest::newRow("TCP to ::ffff:127.0.0.1") << "tcp 127.0.0.1" << QStringList{"tcp-connect", "::ffff:127.0.0.1"};
        QTest::newRow("UDP sendto 127.0.0.1") << "udp 127.0.0.1" << QStringList{"udp-sendto", "127.0.0.1"};
        QTest::newRow("UDP sendmsg ::1") << "udp ::1" << QStringList{"udp-sendmsg", "::1"};
        QTest::newRow("UDP sendmmsg 127.0.0.1") << "udp 127.0.0.1" << QStringList{"udp-sendmmsg", "127.0.0.1"};
        // Connecting a datagram socket to AF_UNSPEC removes its peer. There is no destination to
        // judge, and no listener is opened for "none".
        QTest::newRow("AF_UNSPEC connect") << "none" << QStringList{"unspec-connect"};
        QTest::newRow("unix socket") << "unix" << QStringList{"unix-connect"};
    }
    void loopback_passes() {
        QFETCH(QString, listener);
        QFETCH(QStringList, arguments);
        const QString kind = listener.section(QLatin1Char(' '), 0, 0);
        const QHostAddress address(listener.section(QLatin1Char(' '), 1));
        QTcpServer tcp;
        QUdpSocket udp;
        QLocalServer local;
        QTemporaryDir dir;
        if (kind == QLatin1String("tcp")) {
            // Port 0 lets the system choose a free port, which is then handed to the probe. The
            // skip covers machines that lack an address, such as ::1 where IPv6 is off.
            if (!tcp.listen(address, 0))
                QSKIP(qPrintable(QStringLiteral("cannot listen on ") + address.toString()));
            arguments << QString::number(tcp.serverPort());
        } else if (kind == QLatin1String("udp")) {
            if (!udp.bind(address, 0))
                QSKIP(qPrintable(QStringLiteral("cannot bind ") + address.toString()));
            arguments << QString::number(udp.localPort());
        } else if (kind == QLatin1String("unix")) {
            const QString path = dir.filePath(QStringLiteral("socket"));
            QVERIFY(local.listen(path));
            arguments << path;
        }
        // Runs without a namespace of its own, since the listeners live in this process's network
        // and could not be reached from another one. With no script in between, LD_PRELOAD can go
        // straight into the environment.
        const ProbeRun probe = run(QStringLiteral(LOOPBACK_GUARD_PROBE), arguments, [] {
            QProcessEnvironment environment = environmentWithoutGuard();
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LOOPBACK_GUARD));
            return environment;
        }());
        QVERIFY2(probe.failure.isEmpty(), qPrintable(probe.failure));
        QCOMPARE(probe.outcome, arguments.first() + QStringLiteral(" ok"));
        QCOMPARE(probe.stderrText, QString());
        // An "ok" from the probe does not prove delivery, least of all for UDP, so the listener
        // must have received something. QTRY_VERIFY runs the event loop while it waits.
        if (kind == QLatin1String("tcp"))
            QTRY_VERIFY(tcp.hasPendingConnections());
        else if (kind == QLatin1String("udp"))
            QTRY_VERIFY(udp.hasPendingDatagrams());
        else if (kind == QLatin1String("unix"))
            QTRY_VERIFY(local.hasPendingConnections());
    }

    // The guard counts only where it is loaded and its line is looked for: in every test CTest runs.
    void everyTest_runsUnderTheGuard() {
        QProcess ctest;
        // Only lists the tests as JSON and runs none, so this test can ask CTest while CTest is
        // running it.
        ctest.start(QStringLiteral(CTEST_COMMAND), {QStringLiteral("--test-dir"), QStringLiteral(TEST_BUILD_DIR),
                                                    QStringLiteral("--show-only=json-v1")});
        QVERIFY(ctest.waitForFinished(60000));
        const QJsonArray tests =
            QJsonDocument::fromJson(ctest.readAllStandardOutput())[QLatin1String("tests")].toArray();
        // An empty list, from a wrong directory or output that is no JSON, would let the loop
        // below pass without checking anything.
        QVERIFY(tests.size() > 1);
        for (const QJsonValue &test : tests) {
            const QString name = test[QLatin1String("name")].toString();
            QStringList preload, failWhen;
            for (const QJsonValue &property : test[QLatin1String("properties")].toArray()) {
                // A property whose value is no array gives an empty list here. The two properties
                // that matter are lists of strings.
                QStringList values;
                for (const QJsonValue &value : property[QLatin1String("value")].toArray())
                    values.append(value.toString());
                const QString key = property[QLatin1String("name")].toString();
                if (key == QLatin1String("ENVIRONMENT_MODIFICATION"))
                    preload = values;
                else if (key == QLatin1String("FAIL_REGULAR_EXPRESSION"))
                    failWhen = values;
            }
            // The prefix is CTest's operation for putting an entry in front of a path list, so a
            // library already preloaded is kept.
            QVERIFY2(preload.contains(QStringLiteral("LD_PRELOAD=path_list_prepend:" LOOPBACK_GUARD)),
                     qPrintable(name));
            // With this pattern CTest fails a test whose output holds the guard's line, even if
            // the tested code swallowed the error and the test itself passed.
            QVERIFY2(failWhen.contains(QStringLiteral(LOOPBACK_GUARD_LINE)), qPrintable(name));
        }
    }
};

VELKORA_TEST_MAIN(TestLoopbackGuard, QCoreApplication)
#include "tst_LoopbackGuard.moc"
