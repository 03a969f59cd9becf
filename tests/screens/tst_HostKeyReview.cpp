#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "ExpectNothing.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestNames.h"
#include "TestStore.h"
#include "fleet/ServiceListModel.h"
#include "remote/KnownHosts.h"
#include "remote/SshCommandChannel.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "ui/PayloadCollection.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// A missing label gives "<no name>" with its object name instead of a null access, so a failed
// comparison says which label was not there.
QString textOf(QWidget *parent, const char *objectName) {
    auto *label = parent->findChild<QLabel *>(QLatin1String(objectName));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(objectName));
}

} // namespace

// Two stored servers on the SSH test host, 127.0.0.1 and 127.0.0.2, whose host key changes after a
// first survey: both are refused, and 127.0.0.1's new key is reviewed.
class TestHostKeyReview : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    std::unique_ptr<AppUnderTest> m_app;
    QTemporaryDir m_keys;
    // This and m_oldKey describe the key of the first survey; openReview() sets them before the
    // host's key file changes.
    QString m_oldFingerprint;
    QString m_oldKey;
    // The file's bytes after the first survey and the added lines, from before the key changed;
    // still equal means nothing was trusted.
    QByteArray m_knownHostsBefore;

    QString knownHosts() const { return SshCommandChannel::knownHostsPath(); }
    QString publicKey() const { return m_host->hostKeyPath() + QStringLiteral(".pub"); }
    QByteArray hostLine(const QString &key) const {
        return QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 %2").arg(m_host->port()).arg(key).toLatin1();
    }
    // Counts failed logins along with accepted ones, because a refused password has been sent all
    // the same.
    int passwordAttempts() const {
        const QString log = m_host->log();
        return int(log.count(QStringLiteral("Accepted password")) + log.count(QStringLiteral("Failed password")));
    }
    // Starts a new app in place of the last one, as a restart would. Lists and dialogs taken from
    // the earlier app are gone after this call and have to be fetched again.
    ServiceListTitle *openList() {
        m_app = std::make_unique<AppUnderTest>();
        return m_app->surveyedHomeList();
    }
    // Home is the first route, so it is found even while a dialog or the review lies on top of it.
    ServiceListTitle *shownList() const {
        return qobject_cast<HomePage *>(m_app->navigator()->routes().constFirst())->serviceList();
    }
    // Looks through the whole route stack, not just the top, and matches the exact title, two
    // spaces before the second colon included. Null means no error dialog for that address is
    // open.
    QWidget *errorDialogOf(const QString &address) const {
        const QString title = QStringLiteral("error : %1  : %2").arg(address).arg(m_host->port());
        for (QWidget *route : m_app->navigator()->routes()) {
            if (textOf(route, "serverErrorTitleLabel") == title)
                return route;
        }
        return nullptr;
    }
    // Surveys both servers with the first key, puts two lines of other hosts around theirs, changes
    // the key, surveys again and opens the review of 127.0.0.1's new key.
    QWidget *openReview() {
        openList();
        const QString otherKey = m_keys.filePath(QStringLiteral("other"));
        const QStringList other = SshKeygen::typeAndKey(otherKey + QStringLiteral(".pub"));
        // The lines around the two recorded ones show whether a rewrite keeps the order, the other
        // hosts and a trailing comment.
        m_knownHostsBefore = "[127.0.0.9]:2201 " + other.join(u' ').toLatin1() + "\n" + readTextFile(knownHosts()) +
                             "127.0.0.8 " + other.join(u' ').toLatin1() + " kept as it is\n";
        if (!writeTextFile(knownHosts(), m_knownHostsBefore))
            return nullptr;
        // Has to happen before replaceHostKey(), since publicKey() names the same path afterwards
        // but the file then holds the new key.
        m_oldFingerprint = SshKeygen::fingerprint(publicKey());
        m_oldKey = SshKeygen::typeAndKey(publicKey()).value(1);
        if (QString error = m_host->replaceHostKey(); !error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        openList();
        QWidget *dialog = errorDialogOf(QStringLiteral("127.0.0.1"));
        // One error dialog at a time: 127.0.0.2's waits for this one.
        if (!dialog || errorDialogOf(QStringLiteral("127.0.0.2")))
            return nullptr;
        AppUnderTest::click(dialog, "reviewKeyButton");
        // A step that did not lead to the review gives null, which the cases turn into a failure
        // with QVERIFY.
        if (m_app->navigator()->routeNames().last() != QLatin1String("host key review"))
            return nullptr;
        return m_app->navigator()->top();
    }
    void typeAddress(QWidget *review, const QString &address) {
        auto *edit = review->findChild<QLineEdit *>(QStringLiteral("addressConfirmEdit"));
        QVERIFY(edit);
        // A case may type twice, and keyClicks() would add to the text already there.
        edit->clear();
        QTest::keyClicks(edit, address);
    }

private slots:
    void initTestCase() {
        // The host comes first because its port goes into the stored servers. Both addresses are
        // the one host, so they share its key and a replaced key affects both.
        VELKORA_START_HOST(m_host, QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
        SshKeygen::generate(QStringLiteral("ed25519"), m_keys.filePath(QStringLiteral("other")));
        awaitTask(testStore().init());
        const QString port = QString::number(m_host->port());
        storeServers(
            {{QStringLiteral("127.0.0.1"), port, {"web", "db"}}, {QStringLiteral("127.0.0.2"), port, {"web"}}});
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("db"), QStringLiteral("inactive"));
    }
    // Without the file, a key replaced by an earlier case counts as a first contact and is
    // recorded; with the old entry left in place, the next survey would be refused from the start.
    void init() {
        if (m_host)
            QFile::remove(knownHosts());
    }
    void cleanup() { m_app.reset(); }

    void errorDialog_offersTheReviewOnlyForAChangedKey() {
        m_app = std::make_unique<AppUnderTest>();
        ServiceListTitle *list = m_app->top<HomePage>()->serviceList();
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isSurveying(), 30000);
        // Both servers are met for the first time here, and that alone must raise no error dialog.
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"HomePage"});
        m_app->clearMessages();
        // A wrong password makes the same server fail for another reason while its key still
        // matches the record, so its dialog may not offer a review.
        awaitTask(testStore().updateServerList(QStringLiteral("127.0.0.2"), QString::number(m_host->port()),
                                               SshTestHost::kUser, QStringLiteral("wrong")));
        list = openList();
        QWidget *dialog = errorDialogOf(QStringLiteral("127.0.0.2"));
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("reviewKeyButton")));
        // The stored servers serve the later cases too, so the working password goes back in.
        awaitTask(testStore().updateServerList(QStringLiteral("127.0.0.2"), QString::number(m_host->port()),
                                               SshTestHost::kUser, SshTestHost::kPassword));
    }

    void review_showsBothFingerprintsAndTheFile() {
        QWidget *review = openReview();
        QVERIFY(review);
        QVERIFY(!errorDialogOf(QStringLiteral("127.0.0.2"))); // the other server's dialog waits for the review
        // Pressing the review button has closed the error dialog it was in.
        QVERIFY(!errorDialogOf(QStringLiteral("127.0.0.1")));
        QCOMPARE(textOf(review, "hostLabel"), QStringLiteral("127.0.0.1, port %1").arg(m_host->port()));
        QCOMPARE(textOf(review, "keyTypeLabel"), QStringLiteral("ssh-ed25519"));
        QCOMPARE(textOf(review, "recordedFingerprintLabel"), m_oldFingerprint);
        QCOMPARE(textOf(review, "offeredFingerprintLabel"), SshKeygen::fingerprint(publicKey()));
        QVERIFY(m_oldFingerprint != SshKeygen::fingerprint(publicKey()));
        QCOMPARE(textOf(review, "knownHostsPathLabel"), knownHosts());
        QCOMPARE(textOf(review, "consoleCommandLabel"),
                 QStringLiteral("ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub"));
        const QString warningText = textOf(review, "hostKeyWarningLabel");
        QVERIFY2(warningText.contains(QStringLiteral("attack")) &&
                     warningText.contains(QStringLiteral("in the middle")),
                 qPrintable(warningText));
        // The connection ended at the key check, before a password was sent.
        QCOMPARE(passwordAttempts(), 0);
    }

    void wrongAddress_changesNothing() {
        QWidget *review = openReview();
        QVERIFY(review);
        typeAddress(review, QStringLiteral("127.0.0.2"));
        AppUnderTest::click(review, "trustKeyButton");
        QCOMPARE(m_app->lastMessage(), QStringLiteral("That is not 127.0.0.1; the new key was not trusted."));
        QCOMPARE(m_app->navigator()->top(), review);
        typeAddress(review, QString());
        QTest::keyClick(review->findChild<QLineEdit *>(QStringLiteral("addressConfirmEdit")), Qt::Key_Return);
        // Return in the address field counts as pressing the trust button: the wrong address gave
        // one message and the empty field the second.
        QCOMPARE(m_app->messages().size(), 2);
        // A write could still come from the event loop, so the file is watched for a while before
        // the final comparison.
        QVERIFY(nothingHappensWithin(300ms, [&] { return readTextFile(knownHosts()) != m_knownHostsBefore; }));
        QCOMPARE(readTextFile(knownHosts()), m_knownHostsBefore);
        QCOMPARE(passwordAttempts(), 0);
    }

    void leaving_changesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("tap outside") << "outside";
    }
    void leaving_changesNothing() {
        QFETCH(QString, how);
        QWidget *review = openReview();
        QVERIFY(review);
        typeAddress(review, QStringLiteral("127.0.0.1")); // typed, but never confirmed
        // The route's own widget is taken because the tap at (4, 4) has to land in its corner,
        // outside the dialog.
        QWidget *route = m_app->navigator()->top();
        if (how == QLatin1String("cancel"))
            AppUnderTest::click(review, "cancelButton");
        else if (how == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(4, 4));
        // Only the pointer's value is compared, so this also holds once the route has been
        // deleted.
        QTRY_VERIFY(!m_app->navigator()->routes().contains(route));
        // 127.0.0.2's dialog, which waited for the review.
        QTRY_COMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "server error dialog"}));
        QVERIFY(errorDialogOf(QStringLiteral("127.0.0.2")));
        QVERIFY(nothingHappensWithin(300ms, [&] { return readTextFile(knownHosts()) != m_knownHostsBefore; }));
        QCOMPARE(readTextFile(knownHosts()), m_knownHostsBefore);
        QCOMPARE(passwordAttempts(), 0);
        QVERIFY(!shownList()->model()->isSurveying());
    }

    void rightAddress_trustsTheKeyAndSurveysThatServerAgain() {
        QWidget *review = openReview();
        QVERIFY(review);
        ServiceListTitle *list = shownList();
        QCOMPARE(list->model()->serversWithServices().at(0).state, ServerState::Offline);
        QCOMPARE(passwordAttempts(), 0); // nothing was sent to the server with the unknown key
        // Drops the sudo calls of earlier surveys, so that the count checked below belongs to the
        // new survey alone.
        m_host->clearCalls();
        typeAddress(review, QStringLiteral("127.0.0.1"));
        AppUnderTest::click(review, "trustKeyButton");

        // Only 127.0.0.1's line changed, to the key offered at the refused connection.
        QByteArray expected = m_knownHostsBefore;
        // Swaps the old line for the new in the saved bytes. If the old line were not found,
        // nothing would change and the next check would fail instead of comparing the file with
        // itself.
        expected.replace(hostLine(m_oldKey), hostLine(SshKeygen::typeAndKey(publicKey()).value(1)));
        QVERIFY(expected != m_knownHostsBefore);
        QTRY_COMPARE(readTextFile(knownHosts()), expected);
        QTRY_COMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "server error dialog"}));

        // That server alone is surveyed again, and the list shows what it found.
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->serversWithServices().at(0).state, ServerState::Online, 15000);
        QTRY_VERIFY(!list->model()->isSurveying());
        // Tiles are addressed by server, then service: (0, 0) is web, active and so offered a
        // stop, and (0, 1) is db, inactive and offered a start.
        QCOMPARE(list->tile(0, 0)->actionButton()->text(), QStringLiteral("   _Stop_    "));
        QCOMPARE(list->tile(0, 1)->actionButton()->text(), QStringLiteral("   _Start_   "));
        QVERIFY(!list->tile(0, 0)->offlineLayer()->isVisible());
        QCOMPARE(list->model()->serversWithServices().size(), 2);
        QCOMPARE(list->model()->serversWithServices().at(1).state, ServerState::Offline);
        QCOMPARE(m_host->sudoCalls().size(), 2); // web and db of 127.0.0.1, nothing of 127.0.0.2
        const QList<ServerStatus> stored = awaitTask(testStore().fetchData());
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).state, ServerState::Online);
        QCOMPARE(stored.at(1).state, ServerState::Offline);
        // Still refused: its line was not touched.
        QVERIFY(m_app->navigator()->routeNames().count(QStringLiteral("server error dialog")) == 1);
    }

    void trustDuringTheSurvey_surveysThatServerAfterIt() {
        openList();
        const QString error = m_host->replaceHostKey();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // 127.0.0.2 is trusted already and answers slowly: the survey still runs when 127.0.0.1 is refused,
        // and would record 127.0.0.1's old failure after the new survey of it, were that not held back.
        const QStringList newKey = SshKeygen::typeAndKey(publicKey());
        // Records the new key for one server without the app. The file holds the key in base64
        // while replaceKey() is given the decoded bytes.
        KnownHosts(knownHosts())
            .replaceKey(QStringLiteral("127.0.0.2"), m_host->port(),
                        {newKey.value(0), QByteArray::fromBase64(newKey.value(1).toLatin1())});
        m_host->setUnit(QStringLiteral("slowly"), QStringLiteral("slow"));
        awaitTask(testStore().updateServiceList({QStringLiteral("127.0.0.2")}, QStringLiteral("slowly")));
        m_app = std::make_unique<AppUnderTest>();
        // The list is taken without waiting for the survey to finish, because the case has to act
        // while it runs.
        ServiceListTitle *list = m_app->top<HomePage>()->serviceList();
        QTRY_VERIFY_WITH_TIMEOUT(errorDialogOf(QStringLiteral("127.0.0.1")), 15000);
        // Makes sure the review below really falls into a running survey; otherwise the case would
        // pass without testing the overlap.
        QVERIFY(list->model()->isSurveying());
        AppUnderTest::click(errorDialogOf(QStringLiteral("127.0.0.1")), "reviewKeyButton");
        QWidget *review = m_app->navigator()->top();
        typeAddress(review, QStringLiteral("127.0.0.1"));
        AppUnderTest::click(review, "trustKeyButton");
        QTRY_VERIFY(!m_app->navigator()->routes().contains(review));

        // The survey's old verdict on 127.0.0.1 must not outlast the new one.
        QTRY_VERIFY_WITH_TIMEOUT(!list->model()->isSurveying() && list->model()->serversWithServices().size() == 2 &&
                                     list->model()->serversWithServices().at(0).state == ServerState::Online,
                                 30000);
        QCOMPARE(list->model()->serversWithServices().at(1).state, ServerState::Online);
        // The old failure could arrive late and turn the state back, so Online has to last and not
        // just appear once.
        QVERIFY(nothingHappensWithin(
            300ms, [&] { return list->model()->serversWithServices().at(0).state != ServerState::Online; }));
        const QList<ServerStatus> stored = awaitTask(testStore().fetchData());
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).state, ServerState::Online);
        QCOMPARE(stored.at(1).state, ServerState::Online);
        QCOMPARE(list->model()->serversWithServices().at(0).state, ServerState::Online);
        // Takes the extra service back out, leaving the stored servers as initTestCase() made
        // them.
        awaitTask(testStore().deleteServiceFromServer(QStringLiteral("127.0.0.2"), QStringLiteral("slowly")));
    }
};

VELKORA_TEST_MAIN(TestHostKeyReview, QApplication)
#include "tst_HostKeyReview.moc"
