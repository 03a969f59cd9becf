#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// A real Debian 12 server for the tests: systemd 252 as PID 1 of its own namespaces, the real sudo,
// and OpenSSH on a loopback address of its own, booted from a root built once by a setup step and
// cached outside the repository (scripts in support/systemd-host/). Every boot starts from the
// cached root as built, through an overlay of its own. Needs root. Boots in a few seconds; stop()
// or the destructor powers it off, and a watchdog stops it should the test process die first.
//
// Units: velk-ok (running), velk-off (stopped, never started), velk-fail (failed at boot),
// velk-failstart (a oneshot whose start fails), velk-slow (40 s in "activating (start)", then
// active), velk-at@1 (an instance of the template velk-at@, running). Users: kSudoUser may sudo
// with its password; kPlainUser is not in the sudoers file. Hardened logins, a user each: kKeysUser
// logs in with keys only and may sudo with its password; kNoPasswdUser logs in with keys only and may
// sudo without a password (NOPASSWD); kKbdUser logs in with its password as a keyboard-interactive
// question only (PAM) and may sudo with it; kExpiredUser is kKbdUser's twin whose password has expired.
// Their keys are authorized by the tests (authorizeKeys).
class SystemdTestHost {
public:
    // The same names and passwords as in support/systemd-host/common.sh.
    static inline const QString kSudoUser = QStringLiteral("velkora-real");
    static inline const QString kSudoPassword = QStringLiteral("velkora-real-password");
    static inline const QString kPlainUser = QStringLiteral("velkora-nosudo");
    static inline const QString kPlainPassword = QStringLiteral("velkora-nosudo-password");
    static inline const QString kKeysUser = QStringLiteral("velkora-keys");
    static inline const QString kKeysPassword = QStringLiteral("velkora-keys-password");
    static inline const QString kNoPasswdUser = QStringLiteral("velkora-nopasswd");
    static inline const QString kKbdUser = QStringLiteral("velkora-kbd");
    static inline const QString kKbdPassword = QStringLiteral("velkora-kbd-password");
    static inline const QString kExpiredUser = QStringLiteral("velkora-expired");
    static inline const QString kExpiredPassword = QStringLiteral("velkora-expired-password");

    // Why no host can boot here, with what to do about it, or empty.
    static QString whyUnavailable();

    SystemdTestHost();
    ~SystemdTestHost();
    SystemdTestHost(const SystemdTestHost &) = delete;
    SystemdTestHost &operator=(const SystemdTestHost &) = delete;

    // Boots the host and waits until the sudo user can log in over SSH and read a unit's status.
    // Returns an error text, or empty on success.
    QString start();
    void stop();

    // A loopback address for this host alone, never 127.0.0.1 (the OpenSSH test host's).
    QString address() const { return m_address; }
    // Every loopback address its sshd listens on, address() first: stored as several servers, the one
    // host stands for a fleet.
    QStringList addresses() const;
    int port() const { return m_port; }

    // Runs the command as root inside the running host (its namespaces, root and a clean
    // environment), e.g. {"systemctl", "stop", "velk-off"}; returns its standard output and error.
    // The exit status goes to `exitCode` (-1 when the command could not run or did not end in time).
    QString hostExec(const QStringList &command, int *exitCode = nullptr) const;

    // Freezes every process of the host, or lets them run again, as a hypervisor pauses a machine: its
    // address still takes connections, but nothing answers. Returns an error text, or empty.
    QString setPaused(bool paused) const;

    // The CPU time every process of the host has used since it booted (its cgroup's usage), or -1 s.
    std::chrono::microseconds cpuTime() const;

    // Puts the units back as they boot: velk-ok and velk-at@1 running, velk-off and velk-slow stopped,
    // velk-fail failed with its /bin/false (a test's drop-in that mends it removed), velk-failstart
    // never started. Stopping velk-slow while it starts leaves it failed, hence the reset.
    void restoreBootStates() const;

    // Lets `user` log in with the keys of these public key files (their ~/.ssh/authorized_keys, replaced).
    // Returns an error text, or empty.
    QString authorizeKeys(const QString &user, const QStringList &publicKeyFiles) const;

    // Where sshd's journal ends now, and what it logged after such a place: its own account of every
    // login, e.g. "Accepted publickey for velkora-keys from ...".
    QString sshdJournalCursor() const;
    QString sshdJournalSince(const QString &cursor) const;

    // What the boot script printed: the host's progress, or why it failed.
    QString bootLog() const { return m_bootLog; }

private:
    QString m_name;
    QString m_address;
    int m_port = 0;
    bool m_running = false;
    QString m_bootLog;
};
