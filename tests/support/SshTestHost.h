#pragma once

#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>

// A real OpenSSH server on loopback for the tests: a host key made for the run, password and key login
// for a test user (no key is authorized until a test says so), and stand-ins for sudo and systemctl
// first on the user's PATH. Needs root, to create the user and to run sshd; stops the sshd it started.
// sshd and every session it starts run in a PID namespace of the host's own, so the host finds its
// processes there and never touches another host's (or an operator's) by name; the namespace ends
// with the test process, however that ends. Hosts of suites that run side by side share the test user
// and nothing else.
class SshTestHost {
public:
    static inline const QString kUser = QStringLiteral("velkora-test");
    static inline const QString kPassword = QStringLiteral("velkora-test-password");

    // Why the host cannot run here, or empty.
    static QString whyUnavailable();

    // Listens on these loopback addresses, on a free port.
    explicit SshTestHost(QStringList addresses = {QStringLiteral("127.0.0.1")});
    ~SshTestHost();

    // Returns an error text, or empty on success.
    QString start();
    void stop();
    // Runs sshd, and so every command it starts, at this niceness; a benchmark's test bed shares the
    // client's cores, which real servers do not. Takes effect at the next start.
    void setNiceness(int niceness) { m_niceness = niceness; }
    // Another user who may log in, with the test user's password but this login shell (e.g. /usr/bin/tcsh),
    // for the suite that asks for it alone: the test user, whom the suites share, keeps /bin/sh. Created or
    // given that shell at the next start.
    void addUser(const QString &name, const QString &loginShell) { m_extraUsers.append({name, loginShell}); }
    // sshd's MaxSessions: sessions per connection, 0 for none at all; -1 keeps OpenSSH's default of 10.
    // Takes effect at the next start.
    void setMaxSessions(int sessions) { m_maxSessions = sessions; }
    // Runs sshd in this network namespace (made by `ip netns add`), which the test cannot reach: the host is
    // ready once sshd says it listens. Takes effect at the next start.
    void setNetworkNamespace(const QString &name) { m_networkNamespace = name; }
    // Runs sshd without the loopback guard, for a jump host whose sessions connect to a namespace the test
    // made; the test process itself stays guarded. Takes effect at the next start.
    void setUnguarded(bool unguarded) { m_unguarded = unguarded; }
    // A line more for sshd_config ("AllowTcpForwarding no"). Takes effect at the next start.
    void addConfigLine(const QByteArray &line) { m_extraConfig += line + '\n'; }
    // sshd's LogLevel, VERBOSE unless set: DEBUG1 also logs each channel forwarded. Takes effect at the next start.
    void setLogLevel(const QByteArray &level) { m_logLevel = level; }
    // sshd started again as it was, on the same port, after a stop().
    QString restart() { return launch(); }
    // A new host key, and sshd restarted with it on the same port.
    QString replaceHostKey();

    int port() const { return m_port; }
    QString hostKeyPath() const;

    // The state of a unit for the stand-in systemctl (see fakebin/systemctl); empty removes it.
    void setUnit(const QString &name, const QString &kind);
    QString unit(const QString &name) const;
    // The file the stand-in systemctl reads that state from, for a process of its own to change it.
    QString unitFile(const QString &name) const { return path(QStringLiteral("state/units/")) + name; }
    void setSudoPassword(const QString &password);
    // Makes the next call of the stand-in sudo, and that one alone, answer as sudo does whose standard input
    // was cut before the password came.
    void disturbNextSudo();
    // Makes the stand-in sudo answer as for a user who is not in the sudoers file.
    void setSudoUserListed(bool listed);
    // false: the stand-in sudo runs every command without asking for a password (NOPASSWD).
    void setSudoNeedsPassword(bool needed);
    // The keys (public key files) the test user may log in with, instead of the ones before.
    void authorizeKeys(const QStringList &publicKeyFiles);
    // How the stand-in systemctl lists failed units (`list-units --state=failed`): not at all (as a host
    // without any, which suites that share one host among servers of other services keep), as systemd 252
    // prints the units whose state is failed, or these bytes as they are; and whether it refuses --plain,
    // as a systemctl too old for it does. The bytes go when empty.
    void setListsFailedUnits(bool lists);
    void setFailedListing(const QByteArray &raw);
    void setRefusesPlain(bool refuses);
    // Seconds each systemctl call sleeps first, e.g. "0.02"; empty for none.
    void setSystemctlDelay(const QString &seconds);
    // The watchers' looks at the units' states (`systemctl is-active`) so far.
    int watcherLooks() const;
    QList<QStringList> sudoCalls() const;
    QList<QStringList> systemctlCalls() const;
    void clearCalls();
    // What the running sshd logged since it started.
    QString log() const;

    // Every process of the running host (its PID 1 stand-in, sshd, the sessions and what they run), by
    // pid as this machine sees it; none while it is stopped.
    QList<int> processes() const;
    // The watch's shell loops (`sh -s -- velkora-watch ...`) now running on the host.
    int watcherCount() const;
    // Sends `signal` to each of the host's watchers, as a crash (SIGTERM) or a hung server (SIGSTOP) would.
    void signalWatchers(int signal) const;

    // A free TCP port on loopback.
    static int freePort();

private:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Who may log in, with their login shells: the test user first.
    QList<std::pair<QString, QString>> users() const;
    QString prepareUsers() const;
    QString prepareFiles();
    QString writeConfig();
    QString launch();
    QList<int> watchers() const;
    QList<QStringList> calls(const QString &file) const;

    QStringList m_addresses;
    QTemporaryDir m_dir;
    int m_port = 0;
    int m_niceness = 0;
    int m_maxSessions = -1;
    QString m_networkNamespace;
    bool m_unguarded = false;
    QByteArray m_extraConfig;
    QList<std::pair<QString, QString>> m_extraUsers; // name, login shell
    QByteArray m_logLevel = "VERBOSE";
    std::unique_ptr<QProcess> m_sshd;
};
