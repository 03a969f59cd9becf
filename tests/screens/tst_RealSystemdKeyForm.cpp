#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "SshKeygen.h"
#include "StartHost.h"
#include "SystemdTestHost.h"
#include "TestHome.h"
#include "TestMain.h"
#include "TestNames.h"
#include "TestSshAgent.h"
#include "TestStore.h"
#include "fleet/ServiceListModel.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/servers/AddRemoteServer.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "ui/FilledButton.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

// Key servers added through the window's form against the real systemd test host, as an operator does it:
// a key file locked by a passphrase (asked once, in its dialog) for a user whose sshd takes keys only, and
// the SSH agent for a user whose sudo asks for no password. Each reaches the states systemd tells, a start
// and a stop change the real unit, and sshd's journal shows no password for either. One host for the suite.
class TestRealSystemdKeyForm : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemdTestHost> m_host;
    std::unique_ptr<AppUnderTest> m_app;
    TestSshAgent m_agent;

    // An empty name gives the .ssh folder itself, which is how the setup creates it.
    static QString keyPath(const QString &name) { return TestHome::path() + QStringLiteral("/.ssh/") + name; }
    static inline const QString kPassphrase = QStringLiteral("key file phrase");

    // Only the printed word counts: systemctl is-active exits with a non-zero code for a stopped
    // unit, which is an expected answer here.
    QString activeState(const QString &unit) const {
        return m_host->hostExec({QStringLiteral("systemctl"), QStringLiteral("is-active"), unit}).trimmed();
    }
    static QLineEdit *field(QWidget *form, const char *name) {
        return form->findChild<QLineEdit *>(QLatin1String(name));
    }
    // Presses the tile's button, and gives its text once the work has ended.
    QString toggle(ServiceListTitle *list) {
        // Works on the first tile of the first server and waits for velk-off, so the list must
        // hold that unit there. On a timeout it returns a marker text that equals no button, and
        // the caller's comparison then fails with a readable reason.
        QTest::mouseClick(list->tile(0, 0)->actionButton(), Qt::LeftButton);
        const QString unit = QStringLiteral("velk-off");
        if (!QTest::qWaitFor([&] { return !list->model()->isWorking(m_host->address(), unit); }, 30000))
            return QStringLiteral("<still working>");
        return list->tile(0, 0)->actionButton()->text();
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        awaitTask(testStore().init());
        // ssh-keygen does not create missing folders, so this must come before the keys are made.
        QVERIFY(QDir().mkpath(keyPath({})));
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("id_ed25519")), kPassphrase);
        SshKeygen::generate(QStringLiteral("ecdsa"), keyPath(QStringLiteral("agent-key")), kPassphrase);
        // Both users accept both keys, so the host does not decide which one is used; the login
        // kind picked in the form does.
        for (const QString &user : {SystemdTestHost::kKeysUser, SystemdTestHost::kNoPasswdUser}) {
            const QString error = m_host->authorizeKeys(
                user, {keyPath(QStringLiteral("id_ed25519.pub")), keyPath(QStringLiteral("agent-key.pub"))});
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        QString error = m_agent.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Only agent-key is loaded. The other key stays locked on disk, so the key file row cannot
        // get by without its passphrase.
        error = m_agent.add(keyPath(QStringLiteral("agent-key")), kPassphrase);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Set in this process before a row creates its window, so that code looking up the agent
        // through the environment finds this one and not the agent of whoever runs the tests.
        qputenv("SSH_AUTH_SOCK", m_agent.socketPath().toUtf8());
    }
    void cleanupTestCase() {
        m_app.reset();
        m_host.reset();
        m_agent.stop();
    }
    // Without this, a row that failed between start and stop would leave velk-off running, and the
    // next row would not find the Start button it expects.
    void init() {
        if (m_host)
            m_host->restoreBootStates();
    }
    void cleanup() { m_app.reset(); }

    void keyServerAddedInTheForm_reachesItsStatesAndStartsStops_data() {
        QTest::addColumn<LoginMethod::Kind>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("sudoPassword");
        QTest::newRow("keys-only sshd: a locked key file, sudo with its password")
            << LoginMethod::Kind::KeyFile << SystemdTestHost::kKeysUser << SystemdTestHost::kKeysPassword;
        QTest::newRow("NOPASSWD sudo: the SSH agent, the sudo password left empty")
            << LoginMethod::Kind::Agent << SystemdTestHost::kNoPasswdUser << QString();
    }
    void keyServerAddedInTheForm_reachesItsStatesAndStartsStops() {
        QFETCH(LoginMethod::Kind, kind);
        QFETCH(QString, user);
        QFETCH(QString, sudoPassword);
        const bool keyFile = kind == LoginMethod::Kind::KeyFile;
        // The key file row waits for the passphrase dialog and ends by finding the phrase in the
        // store, so it must begin with neither a server nor a phrase left from before.
        awaitTask(testStore().clearDatabase());
        awaitTask(testStore().deleteKeyPassphrase(keyPath(QStringLiteral("id_ed25519"))));
        m_app = std::make_unique<AppUnderTest>();
        m_app->surveyedHomeList();

        auto *form = qobject_cast<AddRemoteServer *>(m_app->navigator()->push(QStringLiteral("add remote server")));
        QVERIFY(form);
        QTest::mouseClick(form->findChild<QRadioButton *>(keyFile ? QStringLiteral("keyFileLoginRadioButton")
                                                                  : QStringLiteral("agentLoginRadioButton")),
                          Qt::LeftButton);
        QTest::keyClicks(field(form, "userNameEdit"), user);
        // Typed with a tilde, as a person would, while the check at the end looks the phrase up
        // under the full path. The two must come to the same key.
        if (keyFile)
            QTest::keyClicks(field(form, "keyFileEdit"), QStringLiteral("~/.ssh/id_ed25519"));
        QTest::keyClicks(field(form, "passwordEdit"), sudoPassword);
        QTest::keyClicks(field(form, "addressEdit"), m_host->address());
        QTest::keyClicks(field(form, "portEdit"), QString::number(m_host->port()));
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        awaitTask(testStore().updateServiceList({m_host->address()}, QStringLiteral("velk-off")));
        // Taken after the server is added, so the journal checks below cover the survey, the start
        // and the stop.
        const QString cursor = m_host->sshdJournalCursor();

        AppUnderTest::click(form, "homeButton"); // a new home screen surveys the server
        auto *home = m_app->top<HomePage>();
        QVERIFY(home);
        if (keyFile) {
            // The survey cannot log in with the locked key until this dialog is answered, so it is
            // dealt with before waiting for the survey to end.
            QTRY_COMPARE_WITH_TIMEOUT(m_app->navigator()->routeNames().constLast(), QStringLiteral("passphrase dialog"),
                                      30000);
            QWidget *dialog = m_app->navigator()->top();
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passphraseEdit")), kPassphrase);
            AppUnderTest::click(dialog, "okButton");
        }
        ServiceListTitle *list = home->serviceList();
        AppUnderTest::testModel(list->model());
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isSurveying(), 30000);
        QCOMPARE(list->model()->index(0, 0).data(ServiceListModel::ServerStateRole).value<ServerState>(),
                 ServerState::Online);
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Start_   "));
        // The answered dialog is gone and no second one has opened for the same key.
        QCOMPARE(m_app->navigator()->routeNames().count(QStringLiteral("passphrase dialog")), 0);

        QCOMPARE(toggle(list), QStringLiteral("   _Stop_    "));
        QCOMPARE(activeState(QStringLiteral("velk-off")), QStringLiteral("active"));
        QCOMPARE(toggle(list), QStringLiteral("   _Start_   "));
        QCOMPARE(activeState(QStringLiteral("velk-off")), QStringLiteral("inactive"));
        // The whole list is compared, so an error message raised by the start or the stop would
        // fail here.
        QCOMPARE(m_app->messages(), QStringList{QStringLiteral("Server is successfully added")});

        // sshd's own account: the key was taken, and no password reached it in any form.
        QTRY_VERIFY2(m_host->sshdJournalSince(cursor).contains(QStringLiteral("Accepted publickey for ") + user),
                     qPrintable(m_host->sshdJournalSince(cursor)));
        const QString journal = m_host->sshdJournalSince(cursor);
        // Ignoring case catches both accepted and failed password lines. The next check covers
        // keyboard-interactive, which sshd logs under its own name and which can carry a password
        // too.
        QVERIFY2(!journal.contains(QStringLiteral("password"), Qt::CaseInsensitive), qPrintable(journal));
        QVERIFY2(!journal.contains(QStringLiteral("keyboard-interactive")), qPrintable(journal));
        // The phrase typed in the dialog was kept, under the key's full path.
        if (keyFile)
            QCOMPARE(awaitTask(testStore().keyPassphrase(keyPath(QStringLiteral("id_ed25519")))).value_or(QString()),
                     kPassphrase);
    }
};

VELKORA_TEST_MAIN(TestRealSystemdKeyForm, QApplication)
#include "tst_RealSystemdKeyForm.moc"
