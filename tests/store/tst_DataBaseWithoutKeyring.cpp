#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

// Runs on a session bus that does not exist, so no Secret Service can answer.
class TestDataBaseWithoutKeyring : public QObject {
    Q_OBJECT

private slots:
    void addServer_failsClearlyAndStoresNothing() {
        QTemporaryDir dir;
        DataBase db(dir.path());
        awaitTask(db.init());
        try {
            awaitTask(db.updateServerList(QStringLiteral("127.0.0.9"), QStringLiteral("22"), QStringLiteral("u"),
                                          QStringLiteral("never-in-clear")));
            QFAIL("a password was accepted without a secret store");
        } catch (const VelkoraError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("127.0.0.9")), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("secret store")), qPrintable(error.message()));
        }
        QVERIFY(DataBaseTestAccess::prefs(db).stringList(DataBase::appServersList) == std::nullopt);
        DataBaseTestAccess::prefs(db).waitForWrites();
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/preferences.json")));
    }

    // Without a keyring nothing is guessed: the record keeps its password in the file (and the operator
    // is told), and callers get the keyring's reason instead of a password.
    void recordPasswords_stayUntilTheSecretStoreTakesThem() {
        QTemporaryDir dir;
        const QByteArray content = preferencesFile(
            {QStringLiteral(R"({"ipAddress":"a","port":"22","userName":"u","services":[],"password":"p"})")});
        {
            QFile file(dir.path() + QStringLiteral("/preferences.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        DataBase db(dir.path());
        awaitTask(db.init());
        QVERIFY2(db.passwordMigrationProblem().contains(QStringLiteral("preferences.json")),
                 qPrintable(db.passwordMigrationProblem()));
        // Never the record's password: the server fails with the keyring's reason instead.
        const ServerLogin login = awaitTask(db.getServerList()).servers.at(0);
        QCOMPARE(login.password, QString());
        QVERIFY(login.passwordError);
        QCOMPARE(login.passwordError->kind(), FailureKind::Keyring);
        QVERIFY2(login.passwordError->message().contains(QStringLiteral("keyring")),
                 qPrintable(login.passwordError->message()));
        DataBaseTestAccess::prefs(db).waitForWrites();
        QFile file(dir.path() + QStringLiteral("/preferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
};

VELKORA_TEST_MAIN(TestDataBaseWithoutKeyring, QCoreApplication)
#include "tst_DataBaseWithoutKeyring.moc"
