#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "HomeFiles.h"
#include "ImportUnderTest.h"
#include "KeyringEntry.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "SshView.h"
#include "StartHost.h"
#include "SystemdTestHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "store/DataBase.h"

#include <QApplication>

namespace {

// The jump host's sshd listens here.
const QString kJump = QStringLiteral("127.0.0.5");

} // namespace

// An operator's ~/.ssh/config imported through the window and surveyed: a concrete host on the real
// systemd test host that logs in by key, its user, port and key from Host * defaults, the host itself
// in an Included file, and the same real host at another of its addresses behind a jump host (an OpenSSH
// sshd on loopback). What is stored is what OpenSSH's own `ssh -G` would connect to, and the next survey
// reaches both, the one behind the jump host through its sshd, whose log tells of the forwarding.
class TestRealSystemdImport : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemdTestHost> m_host;
    std::unique_ptr<SshTestHost> m_jump;

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        if (QString why = SshTestHost::whyUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_jump = std::make_unique<SshTestHost>(QStringList{kJump});
        m_jump->setLogLevel("DEBUG1");
        const QString error = m_jump->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        awaitTask(testStore().init());
    }
    void cleanupTestCase() {
        m_jump.reset();
        m_host.reset();
    }

    void sshConfig_importedByKey_isWhatSshWouldReach_andSurveyed() {
        const QString behind = m_host->addresses().at(1);
        writeHomeFiles({{".ssh/config", "Include fleet.d/*.conf\n"
                                        "Host behind\n"
                                        "    HostName " +
                                            behind.toUtf8() +
                                            "\n"
                                            "    ProxyJump " +
                                            SshTestHost::kUser.toUtf8() + '@' + kJump.toUtf8() + ':' +
                                            QByteArray::number(m_jump->port()) +
                                            "\n"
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
        m_jump->authorizeKeys({key + QStringLiteral(".pub")});
        AppUnderTest app;
        const ImportUnderTest import = ImportUnderTest::open(app);
        const QString port = QString::number(m_host->port());
        QCOMPARE(import.shownRows(),
                 (QStringList{QStringLiteral("[x] real | %1 | %2 | velkora-keys | key file fleet_key | New server. | ")
                                  .arg(m_host->address(), port),
                              QStringLiteral("[x] behind | %1 | %2 | velkora-keys | key file fleet_key | New server. "
                                             "Through %3. | ")
                                  .arg(behind, port, kJump),
                              QStringLiteral("[x] %1 | %1 | %2 | %3 | key file fleet_key | New server. The jump host "
                                             "of behind. | ")
                                  .arg(kJump)
                                  .arg(m_jump->port())
                                  .arg(SshTestHost::kUser)}));
        QCOMPARE(import.shownProblems(), QStringList());

        import.typePasswords(SystemdTestHost::kKeysPassword, QString());
        import.import();
        QCOMPARE(app.lastMessage(), QStringLiteral("Servers added: 3, servers updated: 0."));

        const QString config = TestHome::path() + QStringLiteral("/.ssh/config");
        const SshView ssh = SshView::of(config, QStringLiteral("real"));
        QVERIFY(!ssh.proxied);
        const SshView behindSsh = SshView::of(config, QStringLiteral("behind"));
        const SshView jumpSsh = SshView::of(config, QStringLiteral("ssh://") + behindSsh.proxyJump);
        const QString record =
            QStringLiteral(R"({"ipAddress":"%1","port":"%2","userName":"%3","services":[],"sshKey":"%4"%5})");
        QCOMPARE(DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList).value_or(QStringList()),
                 (QStringList{record.arg(ssh.hostname)
                                  .arg(ssh.port)
                                  .arg(ssh.user, ssh.existingKeys(QStringLiteral("real")).value(0),
                                       QStringLiteral(R"(,"name":"real")")),
                              record.arg(behindSsh.hostname)
                                  .arg(behindSsh.port)
                                  .arg(behindSsh.user, behindSsh.existingKeys(QStringLiteral("behind")).value(0),
                                       QStringLiteral(R"(,"name":"behind","jumpHost":"%1")").arg(jumpSsh.hostname)),
                              record.arg(jumpSsh.hostname)
                                  .arg(jumpSsh.port)
                                  .arg(jumpSsh.user, jumpSsh.existingKeys(kJump).value(0), QString())}));
        QCOMPARE(ssh.hostname, m_host->address());
        QCOMPARE(jumpSsh.hostname, kJump);
        QCOMPARE(keyringEntry(m_host->address()), std::optional(SystemdTestHost::kKeysPassword));

        // The create-service form gives both a service; the next home screen's survey reaches each by key,
        // the one behind the jump host through its sshd, and reads the same states.
        awaitTask(testStore().updateServiceList({m_host->address(), behind}, QStringLiteral("velk-ok")));
        awaitTask(testStore().updateServiceList({m_host->address(), behind}, QStringLiteral("velk-off")));
        const qsizetype jumpLogBefore = m_jump->log().size();
        app.navigator()->push(QStringLiteral("HomePage"));
        ServiceListTitle *list = app.surveyedHomeList();
        const QList<ServerStatus> &servers = list->model()->serversWithServices();
        QCOMPARE(servers.size(), 2);
        // Each reads what systemd says of the units asked for (and of the failed ones it found, alike).
        const auto states = [](const ServerStatus &server) {
            QStringList texts;
            for (const ServiceStatus &service : server.services)
                texts.append(service.serviceName + QLatin1Char(' ') + QString::number(int(service.state)) +
                             (service.discovered ? QStringLiteral(" found") : QString()));
            return texts;
        };
        QCOMPARE(servers.at(0).state, ServerState::Online);
        QCOMPARE(servers.at(1).state, ServerState::Online);
        QCOMPARE(states(servers.at(1)), states(servers.at(0)));
        QCOMPARE(states(servers.at(0)).mid(0, 2),
                 (QStringList{QStringLiteral("velk-ok %1").arg(int(ServiceState::Active)),
                              QStringLiteral("velk-off %1").arg(int(ServiceState::Inactive))}));
        QCOMPARE(servers.at(0).serverIp, m_host->address());
        QCOMPARE(servers.at(1).serverIp, behind);
        QVERIFY(!app.navigator()->routeNames().contains(QStringLiteral("server error dialog")));
        // The jump host's sshd forwarded the connection to the real host's address behind it.
        const QString jumpLog = m_jump->log().mid(jumpLogBefore);
        QVERIFY2(jumpLog.contains(QStringLiteral("Accepted publickey for %1 ").arg(SshTestHost::kUser)),
                 qPrintable(jumpLog));
        QVERIFY2(jumpLog.contains(QStringLiteral("target %1 port %2").arg(behind).arg(m_host->port())),
                 qPrintable(jumpLog));
    }
};

VELKORA_TEST_MAIN(TestRealSystemdImport, QApplication)
#include "tst_RealSystemdImport.moc"
