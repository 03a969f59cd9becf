#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "TestMain.h"
#include "TestStore.h"
#include "screens/servers/AddRemoteServer.h"
#include "store/DataBase.h"

#include <QApplication>
#include <QLineEdit>

// Runs on a session bus that does not exist, so no Secret Service can take a password.
class TestFormsWithoutKeyring : public QObject {
    Q_OBJECT

private slots:
    void addServer_refusedByTheStore_saysWhyAndKeepsTheInput() {
        awaitTask(testStore().init());
        AppUnderTest app;
        app.navigator()->push(QStringLiteral("add remote server"));
        auto *form = app.top<AddRemoteServer>();
        const QStringList typed{"admin", "pw", "127.0.0.7", "22"};
        const QStringList fields{"userNameEdit", "passwordEdit", "addressEdit", "portEdit"};
        // The two lists pair up by index, so a further field needs an entry in both.
        for (qsizetype i = 0; i < fields.size(); ++i)
            QTest::keyClicks(form->findChild<QLineEdit *>(fields.at(i)), typed.at(i));
        AppUnderTest::click(form, "addServerButton");
        QTRY_VERIFY(!app.messages().isEmpty());
        QVERIFY2(app.lastMessage().contains(QStringLiteral("secret store")), qPrintable(app.lastMessage()));
        QVERIFY(!app.messages().contains(QStringLiteral("Server is successfully added")));
        // The list must be absent, not merely empty: no record is written without its password.
        QVERIFY(!DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList));
        for (qsizetype i = 0; i < fields.size(); ++i)
            QCOMPARE(form->findChild<QLineEdit *>(fields.at(i))->text(), typed.at(i));
    }
};

VELKORA_TEST_MAIN(TestFormsWithoutKeyring, QApplication)
#include "tst_FormsWithoutKeyring.moc"
