#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "SshTestHost.h"
#include "TestHome.h"
#include "TestLimits.h"
#include "TestMain.h"
#include "TestStore.h"
#include "remote/CheckServicesState.h"
#include "remote/JumpRoute.h"
#include "remote/ServiceWatch.h"
#include "store/DataBase.h"
#include "store/StoredJson.h"
#include "store/VelkoraError.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kStatusTimeout = 5s;
// The jump hosts' sshd listens on these, in the test's namespace (loopback only).
const QString kJump = QStringLiteral("127.0.0.5");
const QString kSecondJump = QStringLiteral("127.0.0.6");
const QString kNoForwarding = QStringLiteral("127.0.0.7");
const QString kJumpDown = QStringLiteral("127.0.0.8");
// The servers behind them, in a network namespace of the test's own, linked to the test's namespace alone by
// a veth pair: the test process reaches none of them, only the jump hosts' sshd does.
const QString kLinkHere = QStringLiteral("10.77.0.1");
const QString kTarget = QStringLiteral("10.77.0.2");
const QString kOtherTarget = QStringLiteral("10.77.0.3");
const QString kNobodyListens = QStringLiteral("10.77.0.4");

QString run(const QStringList &command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
    return {};
}

// The network interfaces of this process's namespace (sysfs would show the namespace it was mounted in).
QStringList interfaces() {
    QFile devices(QStringLiteral("/proc/self/net/dev"));
    if (!devices.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    const QList<QByteArray> lines = devices.readAll().split('\n');
    for (const QByteArray &line : lines.mid(2)) {
        if (const qsizetype colon = line.indexOf(':'); colon > 0)
            names.append(QString::fromLatin1(line.left(colon).trimmed()));
    }
    return names;
}

struct Seen {
    ServerState server = ServerState::Online;
    ServiceState service = ServiceState::Unknown;
    QString message;
    FailureKind failure = FailureKind::Other;
    std::optional<HostKeyChange> change;
};

} // namespace

// Servers reached through jump hosts: the real OpenSSH servers behind them sit in a network namespace that
// only the jump hosts' sshd can reach, so a server that answers was reached through its jump host.
class TestJumpHosts : public QObject {
    Q_OBJECT

    const QString m_namespace = QStringLiteral("velkora-jump-%1").arg(getpid());
    const QString m_veth = QStringLiteral("vj%1").arg(getpid());
    bool m_namespaceMade = false;
    std::unique_ptr<SshTestHost> m_jump;         // kJump and kSecondJump
    std::unique_ptr<SshTestHost> m_noForwarding; // AllowTcpForwarding no
    std::unique_ptr<SshTestHost> m_target;       // kTarget and kOtherTarget, in the namespace

    QString makeNamespace() {
        // Only in the loopback-only namespace of the test command: never on the machine's own network.
        if (interfaces() != QStringList{QStringLiteral("lo")})
            return QStringLiteral("not in a network namespace with only lo (tools/loopback-only.sh)");
        const QString here = m_veth + u'a';
        const QString there = m_veth + u'b';
        const QStringList inside{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_namespace,
                                 QStringLiteral("ip")};
        for (const QStringList &command : QList<QStringList>{
                 {"ip", "netns", "add", m_namespace},
                 {"ip", "link", "add", here, "type", "veth", "peer", "name", there, "netns", m_namespace},
                 {"ip", "addr", "add", kLinkHere + "/24", "dev", here},
                 {"ip", "link", "set", here, "up"},
                 inside + QStringList{"link", "set", "lo", "up"},
                 inside + QStringList{"addr", "add", kTarget + "/24", "dev", there},
                 inside + QStringList{"addr", "add", kOtherTarget + "/24", "dev", there},
                 inside + QStringList{"addr", "add", kNobodyListens + "/24", "dev", there},
                 inside + QStringList{"link", "set", there, "up"},
             }) {
            if (QString error = run(command); !error.isEmpty())
                return error;
            m_namespaceMade = true;
        }
        return {};
    }

    // Stores the servers, then gives each of `through` its jump host as the record key "jumpHost".
    static void storeWithJumps(const QList<TestServer> &servers, const QHash<QString, QString> &through) {
        storeServers(servers);
        PreferencesStore &prefs = DataBaseTestAccess::prefs(testStore());
        QStringList records = *prefs.stringList(DataBase::appServersList);
        for (QString &record : records) {
            Json json = Json::parse(record.toStdString());
            const QString address = QString::fromStdString(json["ipAddress"].get<std::string>());
            if (through.contains(address))
                json["jumpHost"] = through.value(address).toStdString();
            record = QString::fromStdString(json.dump());
        }
        prefs.setStringList(DataBase::appServersList, records);
    }
    TestServer jumpHost(const QString &address, const SshTestHost &host) const {
        return {address, QString::number(host.port()), {}};
    }
    TestServer target(const QString &address) const {
        return {address, QString::number(m_target->port()), {QStringLiteral("web")}};
    }

    QHash<QString, Seen> survey() {
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        QHash<QString, ServerErrorReport> failures;
        const QList<ServerStatus> snapshot = awaitTask(checker.serversChecker(
            [&failures](const ServerErrorReport &report) { failures.insert(report.address, report); }));
        QHash<QString, Seen> seen;
        for (const ServerStatus &server : snapshot) {
            Seen one{server.state, server.services.value(0).state, {}, {}, {}};
            if (const auto failure = failures.constFind(server.serverIp); failure != failures.constEnd()) {
                one.message = failure->message;
                one.failure = failure->kind;
                one.change = failure->hostKeyChange;
            }
            seen.insert(server.serverIp, one);
        }
        return seen;
    }
    static int count(const QString &log, const QString &what) { return int(log.count(what)); }

private slots:
    void initTestCase() {
        if (QString why = SshTestHost::whyUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (QString why = makeNamespace(); !why.isEmpty()) {
            if (!m_namespaceMade && why.startsWith(QStringLiteral("not in")))
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        m_target = std::make_unique<SshTestHost>(QStringList{kTarget, kOtherTarget});
        m_target->setNetworkNamespace(m_namespace);
        m_jump = std::make_unique<SshTestHost>(QStringList{kJump, kSecondJump});
        m_jump->setUnguarded(true); // its sessions connect to the namespace; the test process never does
        m_noForwarding = std::make_unique<SshTestHost>(QStringList{kNoForwarding});
        m_noForwarding->setUnguarded(true);
        m_noForwarding->addConfigLine("AllowTcpForwarding no");
        for (SshTestHost *host : {m_target.get(), m_jump.get(), m_noForwarding.get()}) {
            const QString error = host->start();
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        m_target->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        awaitTask(testStore().init());
    }
    void cleanupTestCase() {
        m_target.reset();
        m_jump.reset();
        m_noForwarding.reset();
        if (m_namespaceMade)
            run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("delete"), m_namespace});
    }

    // Several servers behind one jump host share one login there; each server's own host key is recorded
    // under its own address, the jump host's under its.
    void oneHop_serversShareOneLogin() {
        storeWithJumps({jumpHost(kJump, *m_jump), target(kTarget), target(kOtherTarget)},
                       {{kTarget, kJump}, {kOtherTarget, kJump}});
        const qsizetype jumpLogBefore = m_jump->log().size();
        const qsizetype targetLogBefore = m_target->log().size();
        const QHash<QString, Seen> seen = survey();
        for (const QString &address : {kTarget, kOtherTarget}) {
            QVERIFY2(seen.value(address).message.isEmpty(), qPrintable(seen.value(address).message));
            QCOMPARE(seen.value(address).service, ServiceState::Active);
        }
        const QString jumpLog = m_jump->log().mid(jumpLogBefore);
        QCOMPARE(count(jumpLog, QStringLiteral("Accepted password for ")), 1);
        // The servers saw their connections come from the jump host's side of the link.
        QTRY_COMPARE_WITH_TIMEOUT(
            count(m_target->log().mid(targetLogBefore), QStringLiteral("Connection from %1 ").arg(kLinkHere)), 2, 5000);
        QFile knownHosts(TestHome::path() + QStringLiteral("/.local/share/Velkora/known_hosts"));
        QVERIFY(knownHosts.open(QIODevice::ReadOnly));
        const QByteArray recorded = knownHosts.readAll();
        for (const QString &address : {kTarget, kOtherTarget, kJump})
            QVERIFY2(recorded.contains(QStringLiteral("[%1]:").arg(address).toUtf8()), recorded.constData());
    }

    // A jump host reached through another: one connection to each.
    void twoHops_oneLoginAtEach() {
        storeWithJumps({jumpHost(kJump, *m_jump), jumpHost(kSecondJump, *m_jump), target(kTarget)},
                       {{kSecondJump, kJump}, {kTarget, kSecondJump}});
        const qsizetype jumpLogBefore = m_jump->log().size();
        const QHash<QString, Seen> seen = survey();
        QVERIFY2(seen.value(kTarget).message.isEmpty(), qPrintable(seen.value(kTarget).message));
        QCOMPARE(seen.value(kTarget).service, ServiceState::Active);
        // The second jump host, without services of its own, was reached by the hop alone; the first may
        // still hold its login from before.
        const QString log = m_jump->log().mid(jumpLogBefore);
        QCOMPARE(count(log, QStringLiteral(" on %1 port ").arg(kSecondJump)), 1);
        const int logins = count(log, QStringLiteral("Accepted password for "));
        QVERIFY2(logins == 1 || logins == 2, qPrintable(log));
    }

    // A jump host without services of its own is there for the servers behind it: the survey does not look
    // at it alone (no entry in the snapshot). One with services, and a server without any that no one goes
    // through, are surveyed as before. Servers as "address" (no services) or "address:web", each way as
    // "server>jump host".
    void survey_leavesOutJumpHostsWithoutServices_data() {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QStringList>("ways");
        QTest::addColumn<QStringList>("surveyed");
        const QString web = kTarget + QStringLiteral(":web");
        QTest::newRow("a jump host without services")
            << QStringList{kJump, web} << QStringList{kTarget + '>' + kJump} << QStringList{kTarget};
        QTest::newRow("a jump host with services") << QStringList{kJump + QStringLiteral(":web"), web}
                                                   << QStringList{kTarget + '>' + kJump} << QStringList{kJump, kTarget};
        QTest::newRow("a chain of jump hosts without services")
            << QStringList{kJump, kSecondJump, web}
            << QStringList{kTarget + '>' + kSecondJump, kSecondJump + '>' + kJump} << QStringList{kTarget};
        QTest::newRow("a server without services that no one goes through")
            << QStringList{kJump, kSecondJump, web} << QStringList{kTarget + '>' + kJump}
            << QStringList{kSecondJump, kTarget};
    }
    void survey_leavesOutJumpHostsWithoutServices() {
        QFETCH(QStringList, servers);
        QFETCH(QStringList, ways);
        QFETCH(QStringList, surveyed);
        surveyed.sort();
        QList<TestServer> stored;
        for (const QString &server : servers) {
            const QString address = server.section(u':', 0, 0);
            const QStringList services = server.contains(u':') ? QStringList{server.section(u':', 1)} : QStringList();
            const int port = address.startsWith(QStringLiteral("10.")) ? m_target->port() : m_jump->port();
            stored.append({address, QString::number(port), services});
        }
        QHash<QString, QString> through;
        for (const QString &way : ways)
            through.insert(way.section(u'>', 0, 0), way.section(u'>', 1));
        storeWithJumps(stored, through);
        const QHash<QString, Seen> seen = survey();
        QStringList addresses = seen.keys();
        addresses.sort();
        QCOMPARE(addresses, surveyed);
        for (const QString &address : surveyed)
            QCOMPARE(seen.value(address).server, ServerState::Online);
    }

    // Each hop's failure is the server's reason, naming the hop; nothing is sent for a way that cannot be.
    void failures_nameTheHop_data() {
        QTest::addColumn<QString>("through");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<FailureKind>("failure");
        QTest::newRow("forwarding refused")
            << kNoForwarding << kTarget << "via 127.0.0.7: forwarding refused" << FailureKind::Other;
        QTest::newRow("jump host down") << kJumpDown << kTarget << "via 127.0.0.8: " << FailureKind::Refused;
        QTest::newRow("server down behind it")
            << kJump << kNobodyListens << "via 127.0.0.5: 10.77.0.4:%1 cannot be reached from it"
            << FailureKind::Refused;
        QTest::newRow("no such jump host")
            << "127.0.0.99" << kTarget
            << "The server 10.77.0.2 is reached through 127.0.0.99, which is no stored server." << FailureKind::Other;
    }
    void failures_nameTheHop() {
        QFETCH(QString, through);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(FailureKind, failure);
        storeWithJumps({jumpHost(kJump, *m_jump),
                        jumpHost(kNoForwarding, *m_noForwarding),
                        {kJumpDown, QString::number(SshTestHost::freePort()), {}},
                        target(address)},
                       {{address, through}});
        const QHash<QString, Seen> seen = survey();
        const Seen server = seen.value(address);
        QCOMPARE(server.server, ServerState::Offline);
        const QString expected = message.contains(u'%') ? message.arg(m_target->port()) : message;
        QVERIFY2(server.message.startsWith(expected), qPrintable(server.message));
        QCOMPARE(server.failure, failure);
    }

    // The watch keeps the servers behind the jump host connected through it; when the jump host goes, they go
    // offline together, each told why at which hop, and come back together with it.
    void jumpHostGone_takesItsServersOfflineTogether() {
        storeWithJumps({jumpHost(kJump, *m_jump), target(kTarget), target(kOtherTarget)},
                       {{kTarget, kJump}, {kOtherTarget, kJump}});
        SshLimits limits = shortLimits(kStatusTimeout);
        limits.watchSilence = 3s;
        ServiceWatch watch(testStore(), limits);
        watch.setOn(true);
        CheckServicesState checker(testStore(), limits);
        checker.setWatch(&watch);
        QHash<QString, FailureKind> failures;
        awaitTask(checker.serversChecker(
            [&failures](const ServerErrorReport &report) { failures.insert(report.address, report.kind); }));
        watch.surveyed(failures);
        QTRY_VERIFY_WITH_TIMEOUT(watch.isConnected(kTarget) && watch.isConnected(kOtherTarget), 5000);
        QSignalSpy lost(&watch, &ServiceWatch::serverLost);
        m_jump->stop();
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 2, 5000);
        QSet<QString> gone;
        for (const QList<QVariant> &signal : std::as_const(lost)) {
            const auto report = signal.at(0).value<ServerErrorReport>();
            QVERIFY2(report.message.startsWith(QStringLiteral("via %1: ").arg(kJump)), qPrintable(report.message));
            gone.insert(report.address);
        }
        QCOMPARE(gone, (QSet<QString>{kTarget, kOtherTarget}));
        // Back with the jump host, over one new login there.
        const QString error = m_jump->restart(); // its log starts anew
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(watch.isConnected(kTarget) && watch.isConnected(kOtherTarget), 10000);
        QCOMPARE(count(m_jump->log(), QStringLiteral("Accepted password for ")), 1);
        watch.setOn(false);
    }

    // The server's own key is checked as for a server reached directly: a changed one is refused, with
    // both keys for the review.
    void changedServerKey_refusedForReview() {
        storeWithJumps({jumpHost(kJump, *m_jump), target(kTarget)}, {{kTarget, kJump}});
        QCOMPARE(survey().value(kTarget).service, ServiceState::Active);
        const QString error = m_target->replaceHostKey();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Seen server = survey().value(kTarget);
        QCOMPARE(server.failure, FailureKind::HostKeyChanged);
        QVERIFY(server.change);
        QCOMPARE(server.change->address, kTarget);
        QVERIFY(!server.change->recordedFingerprint.isEmpty());
        QVERIFY(server.change->recordedFingerprint != server.change->offeredFingerprint);
    }

    void ways_refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QStringList>("records"); // "address>jump host"
        QTest::addColumn<QString>("message");
        QTest::newRow("direct") << QStringList{"127.0.9.1"} << "";
        QTest::newRow("through itself") << QStringList{"127.0.9.1>127.0.9.1"}
                                        << "The way to the server 127.0.9.1 comes round again: 127.0.9.1 → 127.0.9.1.";
        QTest::newRow("round in three")
            << QStringList{"127.0.9.1>127.0.9.2", "127.0.9.2>127.0.9.3", "127.0.9.3>127.0.9.1"}
            << "The way to the server 127.0.9.1 comes round again: 127.0.9.1 → 127.0.9.2 → 127.0.9.3 → 127.0.9.1.";
        QTest::newRow("a hop on the way missing")
            << QStringList{"127.0.9.1>127.0.9.2", "127.0.9.2>127.0.9.9"}
            << "The server 127.0.9.2 is reached through 127.0.9.9, which is no stored server.";
    }
    void ways_refusedBeforeAnythingIsSent() {
        QFETCH(QStringList, records);
        QFETCH(QString, message);
        QList<ServerRecord> stored;
        for (const QString &text : records) {
            ServerRecord record;
            record.address = text.section(u'>', 0, 0);
            record.jumpHost = text.section(u'>', 1, 1);
            stored.append(record);
        }
        try {
            JumpRoute::hopsTo(stored.first(), stored);
            QCOMPARE(QString(), message);
        } catch (const VelkoraError &failure) {
            QCOMPARE(failure.message(), message);
        }
    }
};

VELKORA_TEST_MAIN(TestJumpHosts, QCoreApplication)
#include "tst_JumpHosts.moc"
