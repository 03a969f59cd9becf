#include "SshKeygen.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestHome.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// A shell loop that looks like one of the watch's watchers to anyone who goes by its command line; it
// ends by itself within a minute.
const QString kWatcherLookalike =
    QStringLiteral("echo 'for i in $(seq 60); do sleep 1; done' | sh -s -- velkora-watch 8 lookalike.service");

// Alive and not a zombie waiting for a parent to reap it.
bool running(int pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

bool anyRunning(const QList<int> &pids) {
    return std::any_of(pids.cbegin(), pids.cend(), running);
}

bool listening(int port) {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return probe.waitForConnected(1000);
}

} // namespace

// The SSH test host keeps to itself: it finds, counts and signals only the processes of its own PID
// namespace, so suites side by side (or an operator's own watch) are never touched, and it goes down
// with its test process, however that ends.
class TestSshTestHost : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    std::unique_ptr<SshTestHost> m_neighbour;
    QString m_key;

    // An OpenSSH client session on `host` that runs `command` until it ends or is ended.
    std::unique_ptr<QProcess> session(const SshTestHost &host, const QString &command) const {
        auto ssh = std::make_unique<QProcess>();
        ssh->start(QStringLiteral("ssh"),
                   {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), m_key,
                    QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                    QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                    QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-p"), QString::number(host.port()),
                    SshTestHost::kUser + QStringLiteral("@127.0.0.1"), command});
        return ssh;
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        VELKORA_START_HOST(m_neighbour);
        m_key = TestHome::path() + QStringLiteral("/id_ed25519");
        SshKeygen::generate(QStringLiteral("ed25519"), m_key);
        m_host->authorizeKeys({m_key + QStringLiteral(".pub")});
        m_neighbour->authorizeKeys({m_key + QStringLiteral(".pub")});
    }

    // Its processes are those of its own namespace: PID 1's stand-in and sshd at least, none of this
    // test's, none of the other host's; once stopped, they are gone.
    void processes_areItsOwnAndEndWithIt() {
        SshTestHost host;
        QVERIFY2(host.start().isEmpty(), qPrintable(host.log()));
        const QList<int> pids = host.processes();
        QVERIFY2(pids.size() >= 2, qPrintable(QStringLiteral("%1 processes").arg(pids.size())));
        QVERIFY(!pids.contains(int(getpid())));
        for (const int pid : m_neighbour->processes())
            QVERIFY(!pids.contains(pid));
        host.stop();
        QVERIFY(host.processes().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!anyRunning(pids), 5000);
    }

    // A watcher is counted and signalled on its own host alone: not the other host's, not a process of
    // this machine that merely looks like one.
    void signalWatchers_reachesItsOwnWatchersOnly() {
        QProcess lookalike;
        lookalike.start(QStringLiteral("sh"), {QStringLiteral("-c"), kWatcherLookalike});
        QVERIFY(lookalike.waitForStarted());
        const auto own = session(*m_host, kWatcherLookalike);
        const auto neighbours = session(*m_neighbour, kWatcherLookalike);
        QTRY_COMPARE_WITH_TIMEOUT(m_host->watcherCount(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_neighbour->watcherCount(), 1, 10000);

        m_host->signalWatchers(SIGKILL);
        QVERIFY(own->waitForFinished(10000));
        QCOMPARE(m_host->watcherCount(), 0);
        QCOMPARE(m_neighbour->watcherCount(), 1);
        QCOMPARE(neighbours->state(), QProcess::Running);
        QCOMPARE(lookalike.state(), QProcess::Running);

        m_neighbour->signalWatchers(SIGKILL);
        QVERIFY(neighbours->waitForFinished(10000));
        lookalike.kill();
        lookalike.waitForFinished();
    }

    // A test process killed outright, with no destructor to stop its host: the host's namespace, with
    // PID 1's stand-in, sshd and the port it listened on, goes with it.
    void killedTest_takesItsHostDown() {
        QProcess holder;
        holder.start(QStringLiteral(SSH_TEST_HOST_HOLDER), QStringList{});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 20000);
        const QByteArray first = holder.readLine().trimmed();
        QVERIFY2(!first.startsWith("error"), first.constData());
        const int port = first.toInt();
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 5000);
        QList<int> pids;
        for (const QByteArray &pid : holder.readLine().trimmed().split(' '))
            pids.append(pid.toInt());
        QVERIFY(pids.size() >= 2);
        QVERIFY(anyRunning(pids));
        QVERIFY(listening(port));

        holder.kill();
        QVERIFY(holder.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!anyRunning(pids), 5000);
        QVERIFY(!listening(port));
    }
};

VELKORA_TEST_MAIN(TestSshTestHost, QCoreApplication)
#include "tst_SshTestHost.moc"
