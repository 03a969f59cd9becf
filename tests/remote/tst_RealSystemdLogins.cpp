/*
 * Stores one server and one unit per data row, surveys it with a given login kind, then starts and
 * stops the unit if the login got through. Each result is checked from several sides: the state
 * the checker returns, the failure it reports, the unit's state on the host and the lines sshd
 * wrote to its journal. initTestCase() has to come first, as it makes the keys, authorizes them on
 * the host and fills the agent that the key rows use. A last test compares the exact words of sudo
 * without a password.
 */
#include "AwaitTask.h"
#include "SshKeygen.h"
#include "StartHost.h"
#include "SystemdTestHost.h"
#include "TestHome.h"
#include "TestMain.h"
#include "TestNames.h"
#include "TestSshAgent.h"
#include "TestStore.h"
#include "remote/CheckServicesState.h"
#include "remote/PrivateKeyFile.h"
#include "remote/SshCommandChannel.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QDir>

// Hardened servers as operators meet them, on the real systemd test host: sshd that takes keys only, or
// the password only as PAM's keyboard-interactive question, and sudo without a password (NOPASSWD), each
// for a user of its own. Every login kind reaches the states systemd and sudo tell, and sshd's journal
// shows that no password reached it for a key login. One host for the whole suite.
class TestRealSystemdLogins : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemdTestHost> m_host;
    TestSshAgent m_agent;

    static QString keyPath(const QString &name) { return TestHome::path() + QStringLiteral("/keys/") + name; }
    static inline const QString kAgentPassphrase = QStringLiteral("agent key phrase");

    QString activeState(const QString &unit) const {
        return m_host->hostExec({QStringLiteral("systemctl"), QStringLiteral("is-active"), unit}).trimmed();
    }

    static LoginMethod loginOf(LoginMethod::Kind kind) {
        switch (kind) {
        case LoginMethod::Kind::Password:
            return LoginMethod::password();
        case LoginMethod::Kind::Agent:
            return LoginMethod::agent();
        case LoginMethod::Kind::KeyFile:
            // The key file case leaves the switch and is answered by the return below it, so the
            // function returns a value on each path.
            break;
        }
        return LoginMethod::keyFileAt(keyPath(QStringLiteral("key")));
    }

    // What one fresh login of `user` with the key file prints for these words, standard output and error.
    QByteArray runWithKey(const QString &user, QStringList words) {
        return awaitTask([&]() -> QCoro::Task<QByteArray> {
            SshCommandChannel channel;
            co_await channel.open(m_host->address(), m_host->port(), user,
                                  SshCredentials::withKey(PrivateKeyFile::open(keyPath(QStringLiteral("key")), {})));
            const QByteArray output = co_await channel.runCommand(std::move(words), {});
            co_await channel.close();
            co_return output;
        }());
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        awaitTask(testStore().init());
        // An empty name makes keyPath() give the directory itself, which has to exist before the
        // keys are written into it.
        QVERIFY(QDir().mkpath(keyPath({})));
        // Made for this run: a key file, a locked key the agent holds, and one no server knows.
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("key")));
        SshKeygen::generate(QStringLiteral("ecdsa"), keyPath(QStringLiteral("agent-key")), kAgentPassphrase);
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("stranger")));
        // Both users accept the key file and the agent's locked key. The "stranger" key is left
        // out on purpose: sshd must refuse it.
        for (const QString &user : {SystemdTestHost::kKeysUser, SystemdTestHost::kNoPasswdUser}) {
            const QString error = m_host->authorizeKeys(
                user, {keyPath(QStringLiteral("key.pub")), keyPath(QStringLiteral("agent-key.pub"))});
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        QString error = m_agent.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The stranger is added first, so the agent lists it before the key that the server
        // accepts. An agent login therefore passes only if it goes on to the second key after the
        // first is refused.
        for (const auto &[key, passphrase] :
             {std::pair{QStringLiteral("stranger"), QString()}, {QStringLiteral("agent-key"), kAgentPassphrase}}) {
            error = m_agent.add(keyPath(key), passphrase);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        // An SSH client finds its agent through this variable, and the socket path is known only
        // after start().
        qputenv("SSH_AUTH_SOCK", m_agent.socketPath().toUtf8());
    }
    void cleanupTestCase() {
        m_host.reset();
        m_agent.stop();
    }
    void init() {
        if (m_host)
            m_host->restoreBootStates();
    }

    void hardenedServers_surveyAndStartStop_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<LoginMethod::Kind>("kind");
        QTest::addColumn<QString>("password"); // the keyring's: the login's, or with a key sudo's
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<FailureKind>("failure");
        QTest::addColumn<QString>("said"); // sudo's words, or what the failure's text names
        using Kind = LoginMethod::Kind;
        // velk-off is stopped at boot, so a survey that gets through reads Inactive.
        // FailureKind::Other stands here for "nothing reported", and the empty text means there
        // are no words to check.
        const auto reaches = [](const char *tag, const QString &user, Kind kind, const QString &password) {
            QTest::newRow(tag) << user << kind << password << ServiceState::Inactive << FailureKind::Other << QString();
        };
        const auto fails = [](const char *tag, const QString &user, Kind kind, const QString &password,
                              FailureKind failure, const char *said) {
            QTest::newRow(tag) << user << kind << password << ServiceState::Offline << failure << QString(said);
        };
        reaches("password server, as ever", SystemdTestHost::kSudoUser, Kind::Password, SystemdTestHost::kSudoPassword);
        reaches("keys only: key file, sudo with its password", SystemdTestHost::kKeysUser, Kind::KeyFile,
                SystemdTestHost::kKeysPassword);
        reaches("keys only: the agent's second key, sudo with its password", SystemdTestHost::kKeysUser, Kind::Agent,
                SystemdTestHost::kKeysPassword);
        // Neither helper fits this row: the key login works and the server counts as reached, but
        // sudo has no password to use. The outcome is a refused unit, not an offline server.
        QTest::newRow("keys only: key file, no sudo password")
            << SystemdTestHost::kKeysUser << Kind::KeyFile << QString() << ServiceState::SudoRefused
            << FailureKind::Other << "sudo: a password is required";
        fails("keys only: a password login", SystemdTestHost::kKeysUser, Kind::Password, SystemdTestHost::kKeysPassword,
              FailureKind::LoginRefused, "All authentication methods failed");
        reaches("NOPASSWD: key file, no sudo password", SystemdTestHost::kNoPasswdUser, Kind::KeyFile, {});
        reaches("NOPASSWD: the agent, no sudo password", SystemdTestHost::kNoPasswdUser, Kind::Agent, {});
        reaches("keyboard-interactive only: the password", SystemdTestHost::kKbdUser, Kind::Password,
                SystemdTestHost::kKbdPassword);
        fails("keyboard-interactive only: a wrong password", SystemdTestHost::kKbdUser, Kind::Password,
              QStringLiteral("wrong"), FailureKind::LoginRefused, "All authentication methods failed");
        fails("keyboard-interactive only: a key", SystemdTestHost::kKbdUser, Kind::KeyFile, {}, FailureKind::KeyRefused,
              "refused the key");
        // The password is right here, but it has expired, so the server asks a further question.
        // The row expects that question in the report and a failure kind other than LoginRefused.
        fails("keyboard-interactive, the password expired", SystemdTestHost::kExpiredUser, Kind::Password,
              SystemdTestHost::kExpiredPassword, FailureKind::LoginPrompt, "Current password:");
    }
    void hardenedServers_surveyAndStartStop() {
        QFETCH(QString, user);
        QFETCH(LoginMethod::Kind, kind);
        QFETCH(QString, password);
        QFETCH(ServiceState, state);
        QFETCH(FailureKind, failure);
        QFETCH(QString, said);
        const QString unit = QStringLiteral("velk-off");
        DataBase &db = testStore();
        awaitTask(db.clearDatabase());
        awaitTask(db.updateServer(m_host->address(), QString::number(m_host->port()), user, password, loginOf(kind)));
        awaitTask(db.updateServiceList({m_host->address()}, unit));
        // Taken before the first login of this row, so the journal read later holds no lines from
        // the rows before it.
        const QString cursor = m_host->sshdJournalCursor();

        QList<ServerErrorReport> dialogs;
        CheckServicesState checker(db);
        const QList<ServerStatus> snapshot =
            awaitTask(checker.serversChecker([&dialogs](const ServerErrorReport &report) { dialogs.append(report); }));
        const ServiceStatus &surveyed = snapshot.at(0).services.at(0);
        QCOMPARE(surveyed.state, state);
        // With no report the kind is read as Other, the same value that the rows give when no
        // failure is expected.
        QCOMPARE(dialogs.isEmpty() ? FailureKind::Other : dialogs.at(0).kind, failure);
        if (failure != FailureKind::Other)
            QVERIFY2(dialogs.at(0).message.contains(said), qPrintable(dialogs.at(0).message));
        if (state == ServiceState::SudoRefused)
            QCOMPARE(surveyed.detail, said);

        if (state != ServiceState::Offline) {
            // A start and a stop; a sudo that wants a password leaves the unit as it was.
            const bool sudoRuns = state == ServiceState::Inactive;
            ServiceVerdicts::Verdict verdict =
                awaitTask(checker.statusStartStopService(m_host->address(), unit, QStringLiteral("start")));
            QCOMPARE(verdict.state, sudoRuns ? ServiceState::Active : ServiceState::SudoRefused);
            // The unit is asked on the host as well, so a verdict that does not match what really
            // happened to the unit is caught.
            QCOMPARE(activeState(unit), sudoRuns ? QStringLiteral("active") : QStringLiteral("inactive"));
            verdict = awaitTask(checker.statusStartStopService(m_host->address(), unit, QStringLiteral("stop")));
            QCOMPARE(verdict.state, sudoRuns ? ServiceState::Inactive : ServiceState::SudoRefused);
            QCOMPARE(activeState(unit), QStringLiteral("inactive"));
        }

        // sshd's own account of the logins: a key login sent no password, in no form.
        const QString accepted =
            kind == LoginMethod::Kind::Password
                ? (user == SystemdTestHost::kKbdUser ? QStringLiteral("Accepted keyboard-interactive/pam for ")
                                                     : QStringLiteral("Accepted password for "))
                : QStringLiteral("Accepted publickey for ");
        // The check is repeated until it holds or times out, because a line may show up in the
        // journal later than the login that caused it. Offline rows have no accepted login to look
        // for.
        if (state != ServiceState::Offline)
            QTRY_VERIFY2(m_host->sshdJournalSince(cursor).contains(accepted + user),
                         qPrintable(m_host->sshdJournalSince(cursor)));
        // This also covers the key row that ends offline: a refused key must not make the client
        // fall back to a password. For the other key rows the accepted line has already arrived by
        // now.
        if (kind != LoginMethod::Kind::Password) {
            const QString journal = m_host->sshdJournalSince(cursor);
            QVERIFY2(!journal.contains(QStringLiteral("password"), Qt::CaseInsensitive), qPrintable(journal));
            QVERIFY2(!journal.contains(QStringLiteral("keyboard-interactive")), qPrintable(journal));
        }
    }

    // What real sudo 1.9.13 prints when it would have to ask (the stand-in sudo prints the same), and that
    // NOPASSWD asks for nothing.
    void sudoWithoutPassword_printsItsOwnWords() {
        // With -n sudo never asks: it runs the command if no password is needed and otherwise ends
        // with an error, so the empty input cannot leave it waiting.
        const QStringList status{QStringLiteral("sudo"),   QStringLiteral("-n"), QStringLiteral("systemctl"),
                                 QStringLiteral("status"), QStringLiteral("--"), QStringLiteral("velk-ok")};
        QCOMPARE(runWithKey(SystemdTestHost::kKeysUser, status), QByteArray("sudo: a password is required\n"));
        const QByteArray allowed = runWithKey(SystemdTestHost::kNoPasswdUser, status);
        // The three bytes are the UTF-8 form of the dot that systemctl prints before the unit's
        // name. Finding them at the very start shows that sudo wrote no prompt or message first.
        QVERIFY2(allowed.startsWith(QByteArray("\xe2\x97\x8f velk-ok.service")), allowed.constData());
        QVERIFY2(allowed.contains("Active: active (running) since "), allowed.constData());
    }
};

VELKORA_TEST_MAIN(TestRealSystemdLogins, QCoreApplication)
#include "tst_RealSystemdLogins.moc"
