#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "KeyringLock.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestNames.h"
#include "remote/CheckServicesState.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

// Nothing: no failure was reported.
Q_DECLARE_METATYPE(std::optional<FailureKind>)

// One suite, built once for each way a keyring fails (VELKORA_KEYRING_FAILURE): absent (no session
// bus), locked (the collection locked, no prompt can be shown) and silent (the bus name is owned by
// a process that never answers). In every case nothing is guessed: no login is attempted with an
// empty or stale password, the operator reads the keyring's reason, and wipes and deletions say
// that passwords were left behind. A server that logs in with a key needs the keyring only for sudo's
// password and a locked key's passphrase: it is asked all the same, with sudo asked for none.
class TestKeyringFailures : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<DataBase> m_db;
    std::unique_ptr<SshTestHost> m_host;
    QProcess m_silentService;

    static QString mode() { return QStringLiteral(VELKORA_KEYRING_FAILURE); }

    void openStoreWith(const QStringList &records) {
        m_db.reset();
        QFile::remove(m_dir.path() + QStringLiteral("/preferences.json"));
        QVERIFY(writeTextFile(m_dir.path() + QStringLiteral("/preferences.json"), preferencesFile(records)));
        m_db = std::make_unique<DataBase>(m_dir.path());
        m_db->setSecretTimeout(2s);
        awaitTask(m_db->init());
    }
    QString record(const QString &service) const {
        return QStringLiteral(R"({"ipAddress":"127.0.0.1","port":"%1","userName":"%2","services":["%3"]})")
            .arg(m_host->port())
            .arg(SshTestHost::kUser, service);
    }
    QString keyPath(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        m_host->setUnit(QStringLiteral("nginx"), QStringLiteral("active"));
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("key")));
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("locked")), QStringLiteral("phrase"));
        m_host->authorizeKeys({keyPath(QStringLiteral("key.pub")), keyPath(QStringLiteral("locked.pub"))});
        if (mode() == QLatin1String("locked")) {
            // The password and the locked key's passphrase are there, in a keyring that is then locked.
            awaitTask(SecretStore(QStringLiteral("Velkora"))
                          .writePassword(QStringLiteral("127.0.0.1"), SshTestHost::kPassword));
            awaitTask(SecretStore(QStringLiteral("Velkora SSH key passphrase"), SecretStore::Holds::KeyPassphrases)
                          .writePassword(keyPath(QStringLiteral("locked")), QStringLiteral("phrase")));
            const QString notLocked = lockKeyring();
            QVERIFY2(notLocked.isEmpty(), qPrintable(notLocked));
        } else if (mode() == QLatin1String("silent")) {
            m_silentService.start(QStringLiteral(SILENT_SECRET_SERVICE), {});
            QVERIFY(m_silentService.waitForReadyRead(10000));
            QCOMPARE(m_silentService.readAllStandardOutput(), QByteArray("ready\n"));
        }
    }
    void cleanupTestCase() {
        m_silentService.kill();
        m_silentService.waitForFinished(5000);
    }

    void survey_failsTheServerWithoutTryingALogin() {
        openStoreWith({record(QStringLiteral("nginx"))});
        // The host's own start-up probe may still be logging its end: count connections, not lines.
        const auto connections = [this] { return m_host->log().count(QStringLiteral("Connection from")); };
        const qsizetype connectionsBefore = connections();
        QStringList dialogs;
        CheckServicesState checker(*m_db, SshLimits{});
        const QList<ServerStatus> snapshot =
            awaitTask(checker.serversChecker([&dialogs](const ServerErrorReport &report) {
                QCOMPARE(report.kind, FailureKind::Keyring);
                dialogs.append(report.message);
            }));
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot.at(0).state, ServerState::Offline);
        QCOMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs.at(0).contains(QStringLiteral("keyring")), qPrintable(dialogs.at(0)));
        // Not even a connection: the server never saw us, so no attempt counts against its limits.
        QCOMPARE(connections(), connectionsBefore);
    }

    void singleOperations_failWithTheKeyringsReason() {
        openStoreWith({record(QStringLiteral("nginx"))});
        CheckServicesState checker(*m_db, SshLimits{});
        try {
            awaitTask(checker.statusStartStopService(QStringLiteral("127.0.0.1"), QStringLiteral("nginx"),
                                                     QStringLiteral("stop")));
            QFAIL("the operation ran without a password");
        } catch (const VelkoraError &failure) {
            QVERIFY2(failure.message().contains(QStringLiteral("keyring")), qPrintable(failure.message()));
        }
        QCOMPARE(m_host->unit(QStringLiteral("nginx")), QStringLiteral("active"));
        QVERIFY(m_host->sudoCalls().isEmpty());
    }

    void keyServer_needsTheKeyringOnlyForItsSecrets_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sudoAsks");
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<std::optional<FailureKind>>("failure");
        QTest::newRow("sudo asks for no password")
            << "key" << false << ServiceState::Active << std::optional<FailureKind>();
        QTest::newRow("sudo wants a password")
            << "key" << true << ServiceState::SudoRefused << std::optional<FailureKind>();
        QTest::newRow("a locked key, nobody to ask")
            << "locked" << false << ServiceState::Offline << std::optional(FailureKind::Keyring);
    }
    void keyServer_needsTheKeyringOnlyForItsSecrets() {
        QFETCH(QString, key);
        QFETCH(bool, sudoAsks);
        QFETCH(ServiceState, state);
        QFETCH(std::optional<FailureKind>, failure);
        m_host->setSudoNeedsPassword(sudoAsks);
        QString keyServer = record(QStringLiteral("nginx"));
        keyServer.insert(keyServer.size() - 1, QStringLiteral(R"(,"sshKey":"%1")").arg(keyPath(key)));
        openStoreWith({keyServer});
        QList<ServerErrorReport> dialogs;
        CheckServicesState checker(*m_db, SshLimits{});
        const QList<ServerStatus> snapshot =
            awaitTask(checker.serversChecker([&dialogs](const ServerErrorReport &report) { dialogs.append(report); }));
        m_host->setSudoNeedsPassword(true);
        QCOMPARE(snapshot.at(0).services.at(0).state, state);
        QCOMPARE(dialogs.isEmpty(), !failure);
        if (!dialogs.isEmpty()) {
            QCOMPARE(dialogs.at(0).kind, *failure);
            QVERIFY2(dialogs.at(0).message.contains(QStringLiteral("keyring")), qPrintable(dialogs.at(0).message));
        }
        // sudo's own words, and why Velkora had no password to give it.
        if (state == ServiceState::SudoRefused) {
            const QString &detail = snapshot.at(0).services.at(0).detail;
            QVERIFY2(detail.startsWith(QStringLiteral("sudo: a password is required\n")), qPrintable(detail));
            QVERIFY2(detail.contains(QStringLiteral("keyring")), qPrintable(detail));
        }
    }

    void wipeAndDeletion_sayThatPasswordsStayed_data() {
        QTest::addColumn<bool>("wipe");
        QTest::newRow("wipe") << true;
        QTest::newRow("server deletion") << false;
    }
    void wipeAndDeletion_sayThatPasswordsStayed() {
        QFETCH(bool, wipe);
        openStoreWith({record(QStringLiteral("nginx"))});
        QSignalSpy told(m_db.get(), &DataBase::persistenceFailed);
        awaitTask(wipe ? m_db->clearDatabase() : m_db->deleteServer(QStringLiteral("127.0.0.1")));
        QCOMPARE(told.size(), 1);
        const QString message = told.at(0).at(0).toString();
        QVERIFY2(message.contains(QStringLiteral("127.0.0.1")) && message.contains(QStringLiteral("keyring")),
                 qPrintable(message));
        QCOMPARE(DataBaseTestAccess::prefs(*m_db).stringList(DataBase::appServersList).value_or(QStringList()).size(),
                 0);
    }
};

VELKORA_TEST_MAIN(TestKeyringFailures, QCoreApplication)
#include "tst_KeyringFailures.moc"
