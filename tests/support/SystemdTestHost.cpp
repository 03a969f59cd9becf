/*
 * Drives a booted test machine through external scripts: runScript() runs one script by name under
 * a time limit and hands back its exit code and merged output. start() checks that a host can run
 * here, finds a port and runs the boot script; stop() is its counterpart, also called by the
 * destructor and after a failed boot. hostExec() runs a command inside the host, and the unit,
 * journal and key helpers are built on it. The host's name, fixed in the constructor, is what ties
 * these script calls to one host, while cpuTime() uses it to read the cgroup files directly.
 */
#include "SystemdTestHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <atomic>
#include <unistd.h>

namespace {

const QString kScripts = QStringLiteral(VELKORA_SYSTEMD_HOST_DIR);

// Bounds for the scripts: boot waits up to 90 s for readiness itself, stop up to 30 s for the
// power-off; the margins cover a machine busy with parallel builds.
constexpr int kBootMs = 150'000;
constexpr int kStopMs = 90'000;
// Shared by hostExec() and setPaused(), so a command passed to hostExec() has to end within 90 s
// or it is reported with exit code -1.
constexpr int kExecMs = 90'000;

QString script(const QString &name) {
    return kScripts + QLatin1Char('/') + name;
}

// The exit code leaves -1 only after a normal exit, so comparing it with 0 catches a script that
// never started, crashed or was killed as well as one that failed.
struct Run {
    int exitCode = -1; // -1: did not start, crashed or did not end in time
    QString output;    // standard output and error, merged
};

Run runScript(const QString &name, const QStringList &arguments, int limitMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(script(name), arguments);
    // The script sees end of input at once, so a command in it that reads standard input ends
    // instead of waiting until the limit.
    process.closeWriteChannel();
    Run run;
    if (!process.waitForStarted(10'000)) {
        run.output = script(name) + QStringLiteral(" did not start: ") + process.errorString();
        return run;
    }
    const bool finished = process.waitForFinished(limitMs);
    if (!finished) {
        process.kill();
        // Waiting after the kill collects the ended process before its output is read, so what the
        // script printed up to then still reaches the caller.
        process.waitForFinished(5'000);
    }
    run.output = QString::fromUtf8(process.readAll());
    // The note is appended after the partial output, and the code stays -1; with a limit of 90000
    // ms it reads "did not end within 90 s".
    if (!finished)
        run.output += QStringLiteral("\n%1 did not end within %2 s").arg(name).arg(limitMs / 1000);
    else if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

// A port free on every one of the given loopback addresses, or 0.
int freePort(const QStringList &addresses) {
    // The system picks a port on the first address, and that port is then tried on the others. One
    // of them may already use it, so up to 20 picks are made. The list must not be empty, because
    // its first entry is read unchecked.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(addresses.first()), 0))
            return 0;
        const quint16 port = probe.serverPort();
        const bool freeEverywhere = std::all_of(addresses.cbegin() + 1, addresses.cend(), [port](const QString &other) {
            QTcpServer taken;
            return taken.listen(QHostAddress(other), port);
        });
        if (freeEverywhere)
            return port;
    }
    return 0;
}

std::atomic<int> s_hosts{0};

} // namespace

// The cheap checks come first and the script that inspects the built root comes last, so the text
// returned names the first obstacle met. It is asked again by every start(), not remembered.
QString SystemdTestHost::whyUnavailable() {
    if (geteuid() != 0)
        return QStringLiteral("the real systemd test host needs root (namespaces, mounts and cgroups)");
    for (const char *tool : {"unshare", "nsenter", "setpriv", "sshpass", "ssh", "ssh-keygen"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("the real systemd test host needs %1 (run: tools/setup.sh --tests)")
                .arg(QString::fromLatin1(tool));
    }
    QFile filesystems(QStringLiteral("/proc/filesystems"));
    // The tab and the newline around the word make it match a whole filesystem name, not a part of
    // a longer one.
    if (!filesystems.open(QIODevice::ReadOnly) || !filesystems.readAll().contains("\toverlay\n"))
        return QStringLiteral("the real systemd test host needs overlayfs, which this kernel lacks");
    if (runScript(QStringLiteral("build-root"), {QStringLiteral("--check")}, 10'000).exitCode != 0)
        return QStringLiteral("the real systemd test host's root is not built yet; build it once (five to six minutes, "
                              "about 230 MB from the Debian mirror) with: sudo %1")
            .arg(script(QStringLiteral("build-root")));
    return {};
}

SystemdTestHost::SystemdTestHost() {
    // Host names and addresses differ between the hosts of one process; the pid keeps processes apart.
    const int number = ++s_hosts;
    m_name = QStringLiteral("velkora-%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    m_address = QStringLiteral("127.77.%1.%2").arg(number / 250).arg(number % 250 + 1);
}

QStringList SystemdTestHost::addresses() const {
    // The rule of support/systemd-host/configure: the third part of the address plus 64, 128 and 192.
    const QStringList parts = m_address.split(QLatin1Char('.'));
    QStringList all{m_address};
    for (const int step : {64, 128, 192})
        all.append(QStringLiteral("%1.%2.%3.%4")
                       .arg(parts.at(0), parts.at(1))
                       .arg((parts.at(2).toInt() + step) % 256)
                       .arg(parts.at(3)));
    return all;
}

SystemdTestHost::~SystemdTestHost() {
    stop();
}

QString SystemdTestHost::start() {
    if (QString why = whyUnavailable(); !why.isEmpty())
        return why;
    // A repeated start() first stops the earlier boot; the new one keeps the name and the address
    // but gets a newly chosen port.
    stop();
    m_port = freePort(addresses());
    if (m_port == 0)
        return QStringLiteral("no port free on all of ") + addresses().join(QStringLiteral(", "));
    // Whatever happens to this process, the host's watchdog stops the host once the process has gone.
    m_running = true;
    const Run boot = runScript(QStringLiteral("boot"),
                               {m_name, m_address, QString::number(m_port), QStringLiteral("--owner"),
                                QString::number(QCoreApplication::applicationPid())},
                               kBootMs);
    m_bootLog = boot.output;
    if (boot.exitCode != 0) {
        // The running flag was set before the boot script ran, so a boot that got only part of the
        // way is still passed to the stop script; otherwise stop() would return at once.
        stop();
        return QStringLiteral("the real systemd test host did not boot:\n") + boot.output;
    }
    return {};
}

void SystemdTestHost::stop() {
    if (!m_running)
        return;
    // Cleared before the script runs, so each boot is stopped once: after a failed stop, the
    // destructor does not try again. The failure is only a warning, since stop() has no result to
    // report it in.
    m_running = false;
    const Run run = runScript(QStringLiteral("stop"), {m_name}, kStopMs);
    if (run.exitCode != 0)
        qWarning("systemd test host %s did not stop cleanly: %s", qPrintable(m_name), qPrintable(run.output));
}

// The host's name goes first and the command follows as separate arguments, so no quoting is
// needed here for spaces inside them.
QString SystemdTestHost::hostExec(const QStringList &command, int *exitCode) const {
    const Run run = runScript(QStringLiteral("exec-in"), QStringList{m_name} + command, kExecMs);
    if (exitCode)
        *exitCode = run.exitCode;
    return run.output;
}

QString SystemdTestHost::setPaused(bool paused) const {
    const Run run =
        runScript(QStringLiteral("pause"), {m_name, paused ? QStringLiteral("on") : QStringLiteral("off")}, kExecMs);
    return run.exitCode == 0 ? QString() : run.output;
}

// Goes in two steps: a file under the hosts folder names the cgroup's path, and cpu.stat in that
// cgroup holds the usage. Each failure returns minus one microsecond, so callers should test for a
// negative value.
std::chrono::microseconds SystemdTestHost::cpuTime() const {
    // The boot script records where the host's cgroup is (support/systemd-host/common.sh).
    const QString hostsDir =
        qEnvironmentVariable("VELKORA_SYSTEMD_HOSTS", QStringLiteral("/run/velkora-systemd-hosts"));
    QFile where(hostsDir + QLatin1Char('/') + m_name + QStringLiteral("/cgroup"));
    if (!where.open(QIODevice::ReadOnly))
        return std::chrono::microseconds(-1);
    QFile stat(QString::fromUtf8(where.readAll().trimmed()) + QStringLiteral("/cpu.stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::chrono::microseconds(-1);
    for (const QByteArray &line : stat.readAll().split('\n')) {
        // The prefix is 11 characters long with its space, so "usage_usec 2500000" yields 2500000,
        // which is 2.5 s.
        if (line.startsWith("usage_usec "))
            return std::chrono::microseconds(line.mid(11).toLongLong());
    }
    return std::chrono::microseconds(-1);
}

// The drop-in is removed before daemon-reload, so that velk-fail starts from its own definition
// again, and units are stopped before reset-failed clears the state a stop can leave. velk-fail is
// restarted only if it is not failed already, then polled up to 50 times, 0.1 s apart, because its
// failure may show a moment after the start returns. The steps are joined by semicolons, so one
// that fails does not keep the later ones from running.
void SystemdTestHost::restoreBootStates() const {
    hostExec(
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("rm -rf /run/systemd/system/velk-fail.service.d; systemctl daemon-reload; "
                        "systemctl stop velk-off velk-slow; "
                        "systemctl reset-failed velk-failstart velk-slow 2>/dev/null; "
                        "systemctl start velk-ok velk-at@1; "
                        "systemctl is-failed -q velk-fail || { systemctl stop velk-fail; systemctl start velk-fail; "
                        "for attempt in $(seq 50); do systemctl is-failed -q velk-fail && break; sleep 0.1; done; }")});
}

// With zero lines asked for, the cursor line is what matters in the output: "-- cursor: s=abc"
// gives "s=abc". Without that marker the result is empty.
QString SystemdTestHost::sshdJournalCursor() const {
    const QString output =
        hostExec({QStringLiteral("journalctl"), QStringLiteral("--unit=ssh"), QStringLiteral("--lines=0"),
                  QStringLiteral("--show-cursor"), QStringLiteral("--no-pager")});
    return output.section(QStringLiteral("-- cursor: "), 1).trimmed();
}

// Takes a cursor from sshdJournalCursor(), read before the login under test. The cat format leaves
// just the message texts, without times or host names.
QString SystemdTestHost::sshdJournalSince(const QString &cursor) const {
    return hostExec({QStringLiteral("journalctl"), QStringLiteral("--unit=ssh"),
                     QStringLiteral("--after-cursor=") + cursor, QStringLiteral("--output=cat"),
                     QStringLiteral("--no-pager")});
}

// All files are read before the host is touched, so an unreadable one leaves the user's present
// keys as they were. An empty list replaces them with a blank line, which authorizes nobody.
QString SystemdTestHost::authorizeKeys(const QString &user, const QStringList &publicKeyFiles) const {
    QStringList keys;
    for (const QString &publicKeyFile : publicKeyFiles) {
        QFile file(publicKeyFile);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + publicKeyFile;
        keys.append(QString::fromUtf8(file.readAll().trimmed()));
    }
    // The user and the keys reach the shell as its arguments, never inside the script.
    int exitCode = -1;
    // The word after the script becomes $0, so the user is $1 and the joined keys are $2, one key
    // a line. Owner and modes matter: sshd by default ignores an authorized_keys file that others
    // could write to.
    const QString output = hostExec({QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral("set -e; home=$(getent passwd \"$1\" | cut -d: -f6); "
                                                    "install -d -m 700 -o \"$1\" -g \"$1\" \"$home/.ssh\"; "
                                                    "printf '%s\\n' \"$2\" >\"$home/.ssh/authorized_keys\"; "
                                                    "chown \"$1:$1\" \"$home/.ssh/authorized_keys\"; "
                                                    "chmod 600 \"$home/.ssh/authorized_keys\""),
                                     QStringLiteral("sh"), user, keys.join(u'\n')},
                                    &exitCode);
    return exitCode == 0 ? QString() : QStringLiteral("cannot authorize keys for %1: %2").arg(user, output);
}
