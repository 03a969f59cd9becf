#include "SshTestHost.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd");

// Empty means exit code 0; otherwise the text says what went wrong. A tool that cannot be started,
// crashes or runs over 30 seconds gives "did not finish". start() also uses this as a plain yes or
// no: `id` fails for a user that does not exist.
QString runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Sends end of file, without which a tool that reads its input to the end, such as chpasswd,
    // would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return program + QStringLiteral(" did not finish");
    if (process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
    return {};
}

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    // Closing flushes the buffered content. The permissions are then set explicitly because the
    // umask would have narrowed those of a newly created file.
    file.close();
    return file.setPermissions(permissions);
}

// The tests run as root but the SSH sessions as the test user, so files that both sides use are
// opened to everyone.
constexpr QFile::Permissions kEveryoneReadWrite =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
constexpr QFile::Permissions kEveryoneAll = kEveryoneReadWrite | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// Held while a host creates the test user or sets its password: suites that run side by side start
// their hosts at the same moment, and two useradd for one user, or two chpasswd at once, fail.
class TestUserLock {
public:
    TestUserLock()
        : m_fd(open("/run/lock/velkora-test-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // Each holder is done within seconds; bounded to about a minute all the same.
        for (int attempt = 0; m_fd >= 0 && attempt < 600; ++attempt) {
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            QThread::msleep(100);
        }
    }
    ~TestUserLock() {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    TestUserLock(const TestUserLock &) = delete;
    TestUserLock &operator=(const TestUserLock &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// The PID namespace of a process ("pid:[4026532421]"), or with `link` "pid_for_children" the one its
// new children are born into; empty when the process is gone.
QByteArray pidNamespace(const QString &pid, const char *link = "pid") {
    const QByteArray path = QStringLiteral("/proc/%1/ns/").arg(pid).toUtf8() + link;
    char target[64];
    const ssize_t length = readlink(path.constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// How many times a host picks a new port when another process took the free one it found first.
constexpr int kPortAttempts = 5;

} // namespace

QString SshTestHost::whyUnavailable() {
    if (geteuid() != 0)
        return QStringLiteral("the SSH test host needs root (to create its test user and run sshd)");
    if (!QFile::exists(kSshd))
        return QStringLiteral("no OpenSSH server at /usr/sbin/sshd (package openssh-server)");
    return {};
}

// The list needs at least one address, since launch() and stop() probe the first one.
SshTestHost::SshTestHost(QStringList addresses)
    : m_addresses(std::move(addresses))
    , m_dir(QDir::tempPath() + QStringLiteral("/velkora-sshd-XXXXXX")) {}

// Runs before the members are destroyed, so sshd is stopped while its temporary folder still
// exists.
SshTestHost::~SshTestHost() {
    stop();
}

// Port 0 lets the system pick a free port. The probe closes on return, which leaves the port for
// sshd to bind; if listening fails, the result is 0.
int SshTestHost::freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QList<std::pair<QString, QString>> SshTestHost::users() const {
    return QList<std::pair<QString, QString>>{{kUser, QStringLiteral("/bin/sh")}} + m_extraUsers;
}

QString SshTestHost::hostKeyPath() const {
    return path(QStringLiteral("host_ed25519_key"));
}

QString SshTestHost::start() {
    if (QString why = whyUnavailable(); !why.isEmpty())
        return why;
    if (QString error = prepareUsers(); !error.isEmpty())
        return error;
    QDir().mkpath(QStringLiteral("/run/sshd"));
    if (QString error = prepareFiles(); !error.isEmpty())
        return error;
    // The free port is free only until someone binds it, and the suites beside this one connect and
    // listen all the while: a port taken in between gets the host a new one.
    QString error;
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        m_port = freePort();
        if (error = writeConfig(); !error.isEmpty())
            return error;
        error = launch();
        if (error.isEmpty() || !error.contains(QStringLiteral("Address already in use")))
            return error;
        stop();
    }
    return error;
}

QString SshTestHost::prepareUsers() const {
    const TestUserLock lock;
    if (!lock.held())
        return QStringLiteral("another test host held the test users' lock for a minute");
    // The users get their shell and password every time, so a user left by an earlier run works too.
    QByteArray passwords;
    for (const auto &[user, shell] : users()) {
        const bool exists = runTool(QStringLiteral("id"), {user}).isEmpty();
        if (QString error = exists ? runTool(QStringLiteral("usermod"), {QStringLiteral("--shell"), shell, user})
                                   : runTool(QStringLiteral("useradd"),
                                             {QStringLiteral("--create-home"), QStringLiteral("--shell"), shell, user});
            !error.isEmpty())
            return error;
        passwords += (user + QLatin1Char(':') + kPassword).toUtf8() + '\n';
    }
    // A hash of low cost: the system's default (yescrypt) spends tens of milliseconds of sshd's CPU on every
    // login, which a bed of hundreds of logins on two cores would measure instead of the clients.
    return runTool(QStringLiteral("chpasswd"),
                   {QStringLiteral("--crypt-method"), QStringLiteral("SHA512"), QStringLiteral("--sha-rounds"),
                    QStringLiteral("1000")},
                   passwords);
}

// The host's own files: the stand-ins, their state, no authorized key yet, and a new host key.
QString SshTestHost::prepareFiles() {
    QFile::setPermissions(m_dir.path(), kEveryoneAll);
    const QString state = path(QStringLiteral("state"));
    QDir().mkpath(state + QStringLiteral("/units"));
    QFile::setPermissions(state, kEveryoneAll);
    QFile::setPermissions(state + QStringLiteral("/units"), kEveryoneAll);
    QDir().mkpath(path(QStringLiteral("bin")));
    for (const QString &tool : {QStringLiteral("sudo"), QStringLiteral("systemctl")}) {
        QFile source(QStringLiteral(VELKORA_FAKEBIN_DIR "/") + tool);
        if (!source.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the stand-in ") + source.fileName();
        const QByteArray script = source.readAll().replace("@STATE@", state.toUtf8());
        if (!writeFile(path(QStringLiteral("bin/")) + tool, script, kEveryoneAll))
            return QStringLiteral("cannot write the stand-in ") + tool;
    }
    setSudoPassword(kPassword);
    authorizeKeys({});
    writeFile(state + QStringLiteral("/sudo-calls"), {}, kEveryoneReadWrite);
    writeFile(state + QStringLiteral("/systemctl-calls"), {}, kEveryoneReadWrite);
    return runTool(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                    QString(), QStringLiteral("-f"), hostKeyPath()});
}

QString SshTestHost::writeConfig() {
    QByteArray config;
    config += "Port " + QByteArray::number(m_port) + '\n';
    for (const QString &address : std::as_const(m_addresses))
        config += "ListenAddress " + address.toUtf8() + '\n';
    config += "HostKey " + hostKeyPath().toUtf8() + '\n';
    config += "PidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
              "PubkeyAuthentication yes\nAuthorizedKeysFile " +
              path(QStringLiteral("authorized_keys")).toUtf8() + "\nPermitRootLogin no\nStrictModes no\nLogLevel " +
              m_logLevel + "\nMaxStartups 1000\nAllowUsers";
    for (const auto &[user, shell] : users())
        config += ' ' + user.toUtf8();
    config += '\n';
    if (m_maxSessions >= 0)
        config += "MaxSessions " + QByteArray::number(m_maxSessions) + '\n';
    config += "SetEnv PATH=" + path(QStringLiteral("bin")).toUtf8() + ":/usr/bin:/bin\n";
    config += m_extraConfig;
    return writeFile(path(QStringLiteral("sshd_config")), config, QFile::ReadOwner | QFile::WriteOwner)
               ? QString()
               : QStringLiteral("cannot write sshd_config");
}

QString SshTestHost::launch() {
    QFile::remove(path(QStringLiteral("sshd.log"))); // the log tells of this sshd only
    m_sshd = std::make_unique<QProcess>();
    // In a PID namespace of its own, whose PID 1 stands in for systemd where the watch looks
    // (pid1_standin.c); once unshare is gone, that PID 1 and every session with it are killed. unshare
    // dies with this process, even by SIGKILL: the kernel's parent-death signal, which the exec of nice
    // and unshare keeps. It is sent when the thread that started the host ends, so hosts are started by
    // the thread that runs the test.
    const pid_t test = getpid();
    m_sshd->setChildProcessModifier([test] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != test) // the test ended before the signal was set
            _exit(1);
    });
    if (m_unguarded) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_PRELOAD"));
        m_sshd->setProcessEnvironment(environment);
    }
    QStringList command{QStringLiteral("nice"),
                        QStringLiteral("-n"),
                        QString::number(m_niceness),
                        QStringLiteral("unshare"),
                        QStringLiteral("--pid"),
                        QStringLiteral("--fork"),
                        QStringLiteral("--kill-child"),
                        QStringLiteral("--mount-proc"),
                        QStringLiteral(VELKORA_PID1_STANDIN),
                        path(QStringLiteral("state/units")),
                        kSshd,
                        QStringLiteral("-D"),
                        QStringLiteral("-f"),
                        path(QStringLiteral("sshd_config")),
                        QStringLiteral("-E"),
                        path(QStringLiteral("sshd.log"))};
    if (!m_networkNamespace.isEmpty())
        command =
            QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_networkNamespace} +
            command;
    const QString program = command.takeFirst();
    m_sshd->start(program, command);
    if (!m_sshd->waitForStarted(10000))
        return QStringLiteral("sshd did not start: ") + m_sshd->errorString();
    // Ready once it listens on every address (a port taken on one of them is no failure to sshd, which
    // then listens on the others) and greets a client; bounded to about ten seconds.
    QStringList listening;
    for (const QString &address : std::as_const(m_addresses))
        listening.append(QStringLiteral("Server listening on %1 port %2.").arg(address).arg(m_port));
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (m_sshd->state() != QProcess::Running)
            return QStringLiteral("sshd ended at once: ") + log();
        const QString logged = log();
        if (logged.contains(QStringLiteral("Address already in use")))
            return QStringLiteral("sshd could not listen on every address: ") + logged;
        if (std::all_of(listening.cbegin(), listening.cend(),
                        [&logged](const QString &line) { return logged.contains(line); })) {
            if (!m_networkNamespace.isEmpty())
                return {}; // out of the test's reach: its word that it listens has to do
            QTcpSocket socket;
            socket.connectToHost(m_addresses.first(), quint16(m_port));
            if (socket.waitForConnected(1000) && socket.waitForReadyRead(1000) &&
                socket.readAll().startsWith("SSH-2.0"))
                return {};
        }
        QThread::msleep(100);
    }
    return QStringLiteral("sshd did not answer: ") + log();
}

void SshTestHost::stop() {
    if (!m_sshd)
        return;
    // unshare ignores SIGTERM while its child runs; its end kills the namespace, a moment later: wait until
    // sshd takes no connection, so that a new one can have the port.
    m_sshd->kill();
    m_sshd->waitForFinished(5000);
    m_sshd.reset();
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!m_networkNamespace.isEmpty()) {
            // Out of the test's reach: the namespace's own list of listening sockets tells.
            QProcess listening;
            listening.start(QStringLiteral("ip"),
                            {QStringLiteral("netns"), QStringLiteral("exec"), m_networkNamespace, QStringLiteral("ss"),
                             QStringLiteral("-Hltn"), QStringLiteral("sport = :%1").arg(m_port)});
            if (!listening.waitForFinished(2000) || listening.readAll().trimmed().isEmpty())
                break;
            QThread::msleep(100);
            continue;
        }
        QTcpSocket probe;
        probe.connectToHost(m_addresses.first(), quint16(m_port));
        if (!probe.waitForConnected(100))
            break;
        probe.abort();
        QThread::msleep(100);
    }
}

QString SshTestHost::replaceHostKey() {
    stop();
    // ssh-keygen asks before it overwrites a key, and runTool() gives it no answer, so the old
    // pair has to go first.
    QFile::remove(hostKeyPath());
    QFile::remove(hostKeyPath() + QStringLiteral(".pub"));
    if (QString error = runTool(QStringLiteral("ssh-keygen"),
                                {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                 QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKeyPath()});
        !error.isEmpty())
        return error;
    // sshd_config is not rewritten, so the port and MaxSessions stay as start() wrote them, while
    // launch() reads the niceness afresh.
    return launch();
}

// The file's name is the unit and its content the state. The folder exists only after start(); an
// earlier call writes nothing and reports nothing.
void SshTestHost::setUnit(const QString &name, const QString &kind) {
    const QString file = unitFile(name);
    if (kind.isEmpty())
        QFile::remove(file);
    else
        writeFile(file, kind.toUtf8() + '\n', kEveryoneReadWrite);
}

// A unit without a file reads as empty, the same value that makes setUnit() remove it.
QString SshTestHost::unit(const QString &name) const {
    QFile file(unitFile(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

void SshTestHost::setSudoPassword(const QString &password) {
    writeFile(path(QStringLiteral("state/sudo-password")), password.toUtf8() + '\n', kEveryoneReadWrite);
}

// The file's presence is the switch. It is absent after a first start(), so a password is needed
// by default.
void SshTestHost::setSudoNeedsPassword(bool needed) {
    if (needed)
        QFile::remove(path(QStringLiteral("state/sudo-nopasswd")));
    else
        writeFile(path(QStringLiteral("state/sudo-nopasswd")), "NOPASSWD\n", kEveryoneReadWrite);
}

void SshTestHost::authorizeKeys(const QStringList &publicKeyFiles) {
    QByteArray lines;
    for (const QString &publicKeyFile : publicKeyFiles) {
        QFile file(publicKeyFile);
        // An unreadable key file is skipped with a warning and the others still count. Trimming
        // and adding a newline keeps one key per line, whether or not the source file ended with
        // one.
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().trimmed() + '\n';
        else
            qWarning("cannot read the public key %s", qPrintable(publicKeyFile));
    }
    // sshd reads the file as the test user, at each login.
    writeFile(path(QStringLiteral("authorized_keys")), lines,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

void SshTestHost::disturbNextSudo() {
    writeFile(path(QStringLiteral("state/sudo-disturbed")), "once\n", kEveryoneReadWrite);
}

// The marker works the other way round from the name: the file exists while the user is not
// listed.
void SshTestHost::setSudoUserListed(bool listed) {
    if (listed)
        QFile::remove(path(QStringLiteral("state/sudo-refusal")));
    else
        writeFile(path(QStringLiteral("state/sudo-refusal")), "not-in-sudoers\n", kEveryoneReadWrite);
}

void SshTestHost::setListsFailedUnits(bool lists) {
    if (lists)
        writeFile(path(QStringLiteral("state/lists-failed")), "yes\n", kEveryoneReadWrite);
    else
        QFile::remove(path(QStringLiteral("state/lists-failed")));
}

void SshTestHost::setFailedListing(const QByteArray &raw) {
    if (raw.isEmpty())
        QFile::remove(path(QStringLiteral("state/failed-list")));
    else
        writeFile(path(QStringLiteral("state/failed-list")), raw, kEveryoneReadWrite);
}

void SshTestHost::setRefusesPlain(bool refuses) {
    if (refuses)
        writeFile(path(QStringLiteral("state/no-plain")), "yes\n", kEveryoneReadWrite);
    else
        QFile::remove(path(QStringLiteral("state/no-plain")));
}

void SshTestHost::setSystemctlDelay(const QString &seconds) {
    if (seconds.isEmpty())
        QFile::remove(path(QStringLiteral("state/delay")));
    else
        writeFile(path(QStringLiteral("state/delay")), seconds.toUtf8() + '\n', kEveryoneReadWrite);
}

// Each record ends with the byte \036 and each word in it with a NUL, which no argument can
// contain, so spaces, newlines and empty arguments survive.
QList<QStringList> SshTestHost::calls(const QString &name) const {
    QFile file(path(QStringLiteral("state/")) + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> calls;
    for (const QByteArray &record : file.readAll().split('\036')) {
        // A newline after the record separator ends up at the start of the next piece and is
        // dropped here. After the last record it leaves an empty piece, which is skipped.
        QByteArray words = record.startsWith('\n') ? record.mid(1) : record;
        if (words.isEmpty())
            continue;
        QStringList call;
        // Splitting "start\0a b\0" gives "start", "a b" and an empty rest; the two NULs counted
        // keep just the first two. An empty argument has its own NUL and so is kept.
        for (const QByteArray &word : words.split('\0').mid(0, words.count('\0')))
            call.append(QString::fromUtf8(word));
        calls.append(call);
    }
    return calls;
}

// One line stands for one look, and a missing file counts as 0. clearCalls() leaves this file
// alone, so looks since a given moment are the difference of two counts.
int SshTestHost::watcherLooks() const {
    QFile file(path(QStringLiteral("state/watcher-looks")));
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

QList<QStringList> SshTestHost::sudoCalls() const {
    return calls(QStringLiteral("sudo-calls"));
}

QList<QStringList> SshTestHost::systemctlCalls() const {
    return calls(QStringLiteral("systemctl-calls"));
}

// The files are emptied, not removed, so they stay in place and writable for the test user's
// sessions.
void SshTestHost::clearCalls() {
    writeFile(path(QStringLiteral("state/sudo-calls")), {}, kEveryoneReadWrite);
    writeFile(path(QStringLiteral("state/systemctl-calls")), {}, kEveryoneReadWrite);
}

QList<int> SshTestHost::processes() const {
    if (!m_sshd || m_sshd->state() != QProcess::Running)
        return {};
    // The children of unshare are born into the host's namespace. Until unshare has made it, that is
    // this machine's namespace, and nothing is the host's yet.
    const QByteArray host = pidNamespace(QString::number(m_sshd->processId()), "pid_for_children");
    if (host.isEmpty() || host == pidNamespace(QStringLiteral("self")))
        return {};
    QList<int> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : entries)
        if (pidNamespace(pid) == host)
            pids.append(pid.toInt());
    return pids;
}

QList<int> SshTestHost::watchers() const {
    // The watch starts its script as "sh -s -- velkora-watch ...", under whichever login shell.
    static const QByteArray kWatcher("sh\0-s\0--\0velkora-watch\0", 23);
    QList<int> found;
    const QList<int> pids = processes();
    for (const int pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.read(kWatcher.size()) == kWatcher)
            found.append(pid);
    }
    return found;
}

int SshTestHost::watcherCount() const {
    return int(watchers().size());
}

void SshTestHost::signalWatchers(int signal) const {
    const QList<int> pids = watchers();
    for (const int pid : pids)
        kill(pid, signal);
}

// Still readable after stop(), because the file is removed only by the next launch().
QString SshTestHost::log() const {
    QFile file(path(QStringLiteral("sshd.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
