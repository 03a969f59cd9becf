#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "HomeFiles.h"
#include "ImportUnderTest.h"
#include "KeyringEntry.h"
#include "SshKeygen.h"
#include "SshView.h"
#include "StartHost.h"
#include "SystemdTestHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "store/DataBase.h"

#include <QApplication>

// An operator's ~/.ssh/config imported through the window and surveyed: a concrete host on the real
// systemd test host that logs in by key, its user, port and key from Host * defaults, the host itself
// in an Included file, and a host behind it as a jump host. What is stored is what OpenSSH's own
// `ssh -G` would connect to, and the next survey reaches it.
class TestRealSystemdImport : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemdTestHost> m_host;

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        awaitTask(testStore().init());
    }
    void cleanupTestCase() { m_host.reset(); }

    void sshConfig_importedByKey_isWhatSshWouldReach_andSurveyed() {
        writeHomeFiles({{".ssh/config", "Include fleet.d/*.conf\n"
                                        "Host behind\n"
                                        "    HostName 127.0.0.2\n"
                                        "    ProxyJump real\n"
                                        "Host *\n"
                                        "    User " +
                                            SystemdTestHost::kKeysUser.toUtf8() +
                                            "\n"
                                            "    Port " +
                                            QByteArray::number(m_host->port()) +
                                            "\n"
                                            "    IdentityFile ~/.ssh/fleet_key\n"
                                            "    IdentitiesOnly yes\n"},
                        {".ssh/fleet.d/real.conf", "Host real\n    HostName " + m_host->address().toUtf8() + "\n"}});
        const QString key = TestHome::path() + QStringLiteral("/.ssh/fleet_key");
        SshKeygen::generate(QStringLiteral("ed25519"), key);
        const QString error = m_host->authorizeKeys(SystemdTestHost::kKeysUser, {key + QStringLiteral(".pub")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        AppUnderTest app;
        const ImportUnderTest import = ImportUnderTest::open(app);
        const QString port = QString::number(m_host->port());
        QCOMPARE(import.shownRows(),
                 (QStringList{QStringLiteral("[x] real | %1 | %2 | velkora-keys | key file fleet_key | New server. | ")
                                  .arg(m_host->address(), port),
                              QStringLiteral("    behind | 127.0.0.2 | %1 | velkora-keys | key file fleet_key | "
                                             "Skipped: needs a jump host: not supported yet | ")
                                  .arg(port)}));
        QCOMPARE(import.shownProblems(), QStringList());

        import.typePasswords(SystemdTestHost::kKeysPassword, QString());
        import.import();
        QCOMPARE(app.lastMessage(), QStringLiteral("Servers added: 1, servers updated: 0."));

        const QString config = TestHome::path() + QStringLiteral("/.ssh/config");
        const SshView ssh = SshView::of(config, QStringLiteral("real"));
        QVERIFY(!ssh.proxied);
        QCOMPARE(DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList).value_or(QStringList()),
                 QStringList{
                     QStringLiteral(
                         R"({"ipAddress":"%1","port":"%2","userName":"%3","services":[],"sshKey":"%4","name":"real"})")
                         .arg(ssh.hostname)
                         .arg(ssh.port)
                         .arg(ssh.user, ssh.existingKeys(QStringLiteral("real")).value(0))});
        QCOMPARE(ssh.hostname, m_host->address());
        QVERIFY(SshView::of(config, QStringLiteral("behind")).proxied);
        QCOMPARE(keyringEntry(m_host->address()), std::optional(SystemdTestHost::kKeysPassword));

        // The create-service form gives it a service; the next home screen's survey reaches it by key.
        awaitTask(testStore().updateServiceList({m_host->address()}, QStringLiteral("velk-ok")));
        app.navigator()->push(QStringLiteral("HomePage"));
        ServiceListTitle *list = app.surveyedHomeList();
        const QList<ServerStatus> &servers = list->model()->serversWithServices();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.at(0).serverIp, m_host->address());
        QCOMPARE(servers.at(0).state, ServerState::Online);
        QCOMPARE(servers.at(0).services.at(0).state, ServiceState::Active);
        QVERIFY(!app.navigator()->routeNames().contains(QStringLiteral("server error dialog")));
    }
};

VELKORA_TEST_MAIN(TestRealSystemdImport, QApplication)
#include "tst_RealSystemdImport.moc"
