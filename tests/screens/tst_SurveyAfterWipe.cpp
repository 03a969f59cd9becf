#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/ServiceListModel.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "store/DataBase.h"

#include <QApplication>

// A survey still on the network when the operator wipes everything, or deletes a server, must not
// write its results into the store afterwards: they would bring back what was just deleted.
class TestSurveyAfterWipe : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host, QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
        m_host->setUnit(QStringLiteral("nginx"), QStringLiteral("active"));
        awaitTask(testStore().init());
    }

    void lateSurvey_writesNothingAfterWipeOrDeletion_data() {
        QTest::addColumn<bool>("wipe");
        QTest::newRow("wipe") << true;
        QTest::newRow("server deletion") << false;
    }
    void lateSurvey_writesNothingAfterWipeOrDeletion() {
        QFETCH(bool, wipe);
        DataBase &db = testStore();
        const QString port = QString::number(m_host->port());
        storeServers({{QStringLiteral("127.0.0.1"), port, {"nginx"}}, {QStringLiteral("127.0.0.2"), port, {"nginx"}}});
        m_host->clearCalls();
        // Set before the window opens, so that the survey is held on the network and the deletion
        // below comes before its results.
        m_host->setSystemctlDelay(QStringLiteral("2"));
        AppUnderTest app;
        // A QPointer turns null if the list is destroyed, so the wait below then fails instead of
        // reading a dead widget.
        QPointer<ServiceListTitle> list = app.top<HomePage>()->findChild<ServiceListTitle *>();
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->systemctlCalls().isEmpty(), 10000); // the survey is on the servers
        if (wipe)
            awaitTask(db.clearDatabase());
        else
            awaitTask(db.deleteServer(QStringLiteral("127.0.0.1")));
        // Taken after the deletion and before the survey ends; a wiped store has no list, which
        // counts as empty.
        const QStringList serversLeft =
            DataBaseTestAccess::prefs(db).stringList(DataBase::appServersList).value_or(QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(list && !list->model()->isSurveying(), 20000);
        m_host->setSystemctlDelay({});
        QCOMPARE(DataBaseTestAccess::prefs(db).string(DataBase::serversData), std::nullopt);
        QCOMPARE(DataBaseTestAccess::prefs(db).stringList(DataBase::appServersList).value_or(QStringList()),
                 serversLeft);
    }
};

VELKORA_TEST_MAIN(TestSurveyAfterWipe, QApplication)
#include "tst_SurveyAfterWipe.moc"
