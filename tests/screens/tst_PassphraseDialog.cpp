#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestHome.h"
#include "TestMain.h"
#include "TestNames.h"
#include "TestStore.h"
#include "fleet/ServiceListModel.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/prompts/PassphraseDialogQueue.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "ui/IconButton.h"
#include "ui/Navigator.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace {

const QString kRightPhrase = QStringLiteral("the right phrase");
const QString kWrongPhrase = QStringLiteral("a wrong phrase");
const QString kDialog = QStringLiteral("passphrase dialog");

// How the operator leaves the dialog.
enum class Leave { Ok, Enter, Cancel, Escape, TapOutside };

// Runs an asker's question to its end and keeps the answer, once it comes.
QCoro::Task<> keepAnswer(QCoro::Task<std::optional<QString>> asking,
                         std::shared_ptr<std::optional<std::optional<QString>>> into) {
    *into = co_await std::move(asking);
}

} // namespace

// The passphrase of a locked key file asked over the home screen: servers on the SSH test host (127.0.0.1 to
// 127.0.0.3) log in with locked key files whose passphrase the keyring does not keep, and sudo asks them for
// no password.
class TestPassphraseDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    std::unique_ptr<AppUnderTest> m_app;

    static QString keyPath(const QString &name) { return TestHome::path() + QStringLiteral("/keys/") + name; }
    static QString sharedKey() { return keyPath(QStringLiteral("shared")); }
    static QString otherKey() { return keyPath(QStringLiteral("other")); }

    // Stores these servers, each logging in with its key file and watching "web"; no passphrase is kept.
    void storeKeyServers(const QList<std::pair<QString, QString>> &addressesAndKeys) {
        DataBase &db = testStore();
        awaitTask(db.clearDatabase());
        QStringList addresses;
        for (const auto &[address, key] : addressesAndKeys) {
            awaitTask(db.updateServer(address, QString::number(m_host->port()), SshTestHost::kUser, {},
                                      LoginMethod::keyFileAt(key)));
            addresses.append(address);
        }
        awaitTask(db.updateServiceList(addresses, QStringLiteral("web")));
        for (const QString &key : {sharedKey(), otherKey()})
            awaitTask(db.deleteKeyPassphrase(key));
    }
    // The application, with the home list whose survey has started; it may wait for a passphrase.
    ServiceListModel *openHome() {
        m_app = std::make_unique<AppUnderTest>();
        ServiceListModel *model = m_app->top<HomePage>()->serviceListModel();
        AppUnderTest::testModel(model);
        return model;
    }
    // The passphrase dialog's route once it is the topmost one, or null.
    QWidget *shownDialog() const {
        if (!QTest::qWaitFor([this] { return m_app->navigator()->routeNames().constLast() == kDialog; }, 20000))
            return nullptr;
        return m_app->navigator()->top();
    }
    int dialogsOpen() const { return int(m_app->navigator()->routeNames().count(kDialog)); }
    static QString labelText(QWidget *dialog, const char *name) {
        auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QString();
    }
    static void answer(QWidget *dialog, const QString &typed, Leave leave) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("passphraseEdit"));
        QTest::keyClicks(edit, typed);
        switch (leave) {
        case Leave::Ok:
            AppUnderTest::click(dialog, "okButton");
            return;
        case Leave::Enter:
            QTest::keyClick(edit, Qt::Key_Return);
            return;
        case Leave::Cancel:
            AppUnderTest::click(dialog, "cancelButton");
            return;
        case Leave::Escape:
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        case Leave::TapOutside:
            break;
        }
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5)); // the dimmed backdrop around the card
    }
    // The passphrase the keyring keeps for the key file, or empty.
    static QString kept(const QString &key) { return awaitTask(testStore().keyPassphrase(key)).value_or(QString()); }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(
            m_host, QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
        awaitTask(testStore().init());
        QVERIFY(QDir().mkpath(keyPath({})));
        SshKeygen::generate(QStringLiteral("ed25519"), sharedKey(), kRightPhrase);
        SshKeygen::generate(QStringLiteral("ecdsa"), otherKey(), kRightPhrase);
        m_host->authorizeKeys({sharedKey() + QStringLiteral(".pub"), otherKey() + QStringLiteral(".pub")});
        m_host->setSudoNeedsPassword(false);
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
    }
    void init() {
        if (m_host)
            m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
    }
    void cleanup() { m_app.reset(); }

    // Three servers share one locked key: the survey asks once, and the one answer decides all three.
    void sharedKey_askedOnceForAllItsServers_data() {
        QTest::addColumn<QStringList>("wrongFirst"); // typed and confirmed with OK before the last answer
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Leave>("leave");
        QTest::addColumn<FailureKind>("failure"); // Other: every server online
        QTest::addColumn<bool>("keptAfter");
        const QStringList none;
        const QStringList twoWrong{kWrongPhrase, kWrongPhrase};
        QTest::newRow("answered right, OK") << none << kRightPhrase << Leave::Ok << FailureKind::Other << true;
        QTest::newRow("answered right, Enter") << none << kRightPhrase << Leave::Enter << FailureKind::Other << true;
        QTest::newRow("two wrong, then right") << twoWrong << kRightPhrase << Leave::Ok << FailureKind::Other << true;
        QTest::newRow("three wrong") << twoWrong << kWrongPhrase << Leave::Enter << FailureKind::PassphraseWrong
                                     << false;
        QTest::newRow("one wrong, then cancelled")
            << QStringList{kWrongPhrase} << QString() << Leave::Cancel << FailureKind::PassphraseWrong << false;
        QTest::newRow("cancelled") << none << QString() << Leave::Cancel << FailureKind::PassphraseNeeded << false;
        QTest::newRow("typed, then Escape")
            << none << kRightPhrase << Leave::Escape << FailureKind::PassphraseNeeded << false;
        QTest::newRow("a tap outside") << none << QString() << Leave::TapOutside << FailureKind::PassphraseNeeded
                                       << false;
    }
    void sharedKey_askedOnceForAllItsServers() {
        QFETCH(QStringList, wrongFirst);
        QFETCH(QString, typed);
        QFETCH(Leave, leave);
        QFETCH(FailureKind, failure);
        QFETCH(bool, keptAfter);
        const QStringList addresses{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
                                    QStringLiteral("127.0.0.3")};
        storeKeyServers(
            {{addresses.at(0), sharedKey()}, {addresses.at(1), sharedKey()}, {addresses.at(2), sharedKey()}});
        ServiceListModel *model = openHome();

        QWidget *dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "keyFileLabel"), sharedKey());
        QCOMPARE(labelText(dialog, "fingerprintLabel"),
                 QStringLiteral("ssh-ed25519 ") + SshKeygen::fingerprint(sharedKey() + QStringLiteral(".pub")));
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("keptPassphraseWrongLabel")));
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("passphraseEdit"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(dialogsOpen(), 1);
        auto *triedWrong = dialog->findChild<QLabel *>(QStringLiteral("triedPassphraseWrongLabel"));
        QVERIFY(triedWrong && !triedWrong->isVisible());
        for (qsizetype tried = 0; tried < wrongFirst.size(); ++tried) {
            answer(dialog, wrongFirst.at(tried), Leave::Ok);
            // Asked again in the same dialog, which says the last try was wrong.
            QTRY_VERIFY(edit->isEnabled());
            QVERIFY(triedWrong->isVisible());
            QCOMPARE(triedWrong->text(),
                     QStringLiteral("That passphrase did not unlock the key. Tries left: %1.").arg(2 - tried));
            QCOMPARE(edit->text(), QString());
            QCOMPARE(QApplication::focusWidget(), edit);
            QCOMPARE(dialogsOpen(), 1);
            QCOMPARE(m_app->navigator()->top(), dialog);
        }
        answer(dialog, typed, leave);

        // Another question would hold the survey up.
        QTRY_VERIFY_WITH_TIMEOUT(!model->isSurveying(), 30000);
        QCOMPARE(dialogsOpen(), 0);
        QCOMPARE(model->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const QModelIndex server = model->index(row, 0);
            QCOMPARE(server.data(ServiceListModel::ServerStateRole).value<ServerState>(),
                     failure == FailureKind::Other ? ServerState::Online : ServerState::Offline);
            QCOMPARE(server.data(ServiceListModel::FailureKindRole).value<FailureKind>(), failure);
            QCOMPARE(model->index(0, 0, server).data(ServiceListModel::ServiceStateRole).value<ServiceState>(),
                     failure == FailureKind::Other ? ServiceState::Active : ServiceState::Offline);
        }
        QCOMPARE(kept(sharedKey()), keptAfter ? kRightPhrase : QString());
    }

    // Two key files ask before the first answer: their dialogs come one after the other, and a passphrase
    // the keyring kept wrong is said to be so.
    void twoKeyFiles_oneDialogAtATime() {
        storeKeyServers({{QStringLiteral("127.0.0.1"), sharedKey()}, {QStringLiteral("127.0.0.2"), otherKey()}});
        awaitTask(testStore().keepKeyPassphrase(otherKey(), kWrongPhrase));
        ServiceListModel *model = openHome();
        auto *queue = m_app->top<HomePage>()->findChild<PassphraseDialogQueue *>();
        QVERIFY(queue);

        QStringList askedFor;
        for (int asked = 0; asked < 2; ++asked) {
            QWidget *dialog = shownDialog();
            QVERIFY(dialog);
            if (asked == 0)
                QTRY_COMPARE(queue->waiting(), 1); // the other key's question waits
            QCOMPARE(dialogsOpen(), 1);
            const QString keyFile = labelText(dialog, "keyFileLabel");
            askedFor.append(keyFile);
            QCOMPARE(bool(dialog->findChild<QLabel *>(QStringLiteral("keptPassphraseWrongLabel"))),
                     keyFile == otherKey());
            const QPointer<QWidget> answered(dialog);
            answer(dialog, kRightPhrase, Leave::Ok);
            QTRY_VERIFY(!answered); // closed once the passphrase has unlocked the key
        }
        askedFor.sort();
        QCOMPARE(askedFor, (QStringList{otherKey(), sharedKey()}));
        QTRY_VERIFY_WITH_TIMEOUT(!model->isSurveying(), 30000);
        for (int row = 0; row < 2; ++row)
            QCOMPARE(model->index(row, 0).data(ServiceListModel::ServerStateRole).value<ServerState>(),
                     ServerState::Online);
        QCOMPARE(kept(sharedKey()), kRightPhrase);
        QCOMPARE(kept(otherKey()), kRightPhrase);
    }

    // A tile's own operation asks too, when the keyring has lost the passphrase since the survey.
    void tileRefresh_asksToo() {
        storeKeyServers({{QStringLiteral("127.0.0.1"), sharedKey()}});
        awaitTask(testStore().keepKeyPassphrase(sharedKey(), kRightPhrase));
        m_app = std::make_unique<AppUnderTest>();
        ServiceListTitle *list = m_app->surveyedHomeList();
        QCOMPARE(dialogsOpen(), 0);
        awaitTask(testStore().deleteKeyPassphrase(sharedKey()));
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        QTest::mouseClick(list->tile(0, 0)->refreshButton(), Qt::LeftButton);
        QWidget *dialog = shownDialog();
        QVERIFY(dialog);
        answer(dialog, kRightPhrase, Leave::Ok);
        QTRY_COMPARE(list->model()->service(QStringLiteral("127.0.0.1"), QStringLiteral("web"))->state,
                     ServiceState::Inactive);
        QCOMPARE(kept(sharedKey()), kRightPhrase);
    }

    // Operations started apart (a survey, a tile's refresh) that ask for the same key file before it is
    // answered share one dialog and its answer.
    void sameKeyFile_oneDialogForEveryQuestion() {
        awaitTask(testStore().clearDatabase());
        m_app = std::make_unique<AppUnderTest>();
        m_app->surveyedHomeList();
        auto *queue = m_app->top<HomePage>()->findChild<PassphraseDialogQueue *>();
        const PassphraseAsker ask = queue->asker();
        const PassphraseRequest shared{
            sharedKey(), QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:x"), false, {}};
        const PassphraseRequest other{
            otherKey(), QStringLiteral("ecdsa-sha2-nistp256"), QStringLiteral("SHA256:y"), false, {}};
        QList<std::shared_ptr<std::optional<std::optional<QString>>>> answers;
        for (const PassphraseRequest &request : {shared, other, shared}) {
            answers.append(std::make_shared<std::optional<std::optional<QString>>>());
            keepAnswer(ask(request), answers.constLast());
        }
        QWidget *dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "keyFileLabel"), sharedKey());
        QCOMPARE(queue->waiting(), 1);
        answer(dialog, kRightPhrase, Leave::Ok);
        QTRY_VERIFY(answers.at(0)->has_value() && answers.at(2)->has_value());
        QCOMPARE(answers.at(0)->value(), std::optional(kRightPhrase));
        QCOMPARE(answers.at(2)->value(), std::optional(kRightPhrase));
        QVERIFY(!answers.at(1)->has_value());
        dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(labelText(dialog, "keyFileLabel"), otherKey());
        answer(dialog, {}, Leave::Cancel);
        QTRY_VERIFY(answers.at(1)->has_value());
        QVERIFY(!answers.at(1)->value().has_value());
        QCOMPARE(dialogsOpen(), 0);
    }

    // A question waits while another page covers its screen, and is answered with none once the screen is
    // gone (the survey then goes on); a dialog answered by then changes nothing.
    void screenGone_questionsAnsweredWithNone() {
        awaitTask(testStore().clearDatabase());
        m_app = std::make_unique<AppUnderTest>();
        m_app->surveyedHomeList();
        auto *home = m_app->top<HomePage>();
        const QPointer<PassphraseDialogQueue> queue = home->findChild<PassphraseDialogQueue *>();
        QVERIFY(queue);
        const PassphraseAsker ask = queue->asker();
        const PassphraseRequest request{
            sharedKey(), QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:x"), false, {}};
        Navigator *navigator = m_app->navigator();

        navigator->push(QStringLiteral("add remote server"));
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        keepAnswer(ask(request), answer);
        QCOMPARE(queue->waiting(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(dialogsOpen(), 0);
        navigator->pop(); // the home screen on top again: its question is shown
        QWidget *dialog = shownDialog();
        QVERIFY(dialog);
        AppUnderTest::click(dialog, "cancelButton");
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!answer->value().has_value());

        QWidget *form = navigator->push(QStringLiteral("add remote server"));
        answer = std::make_shared<std::optional<std::optional<QString>>>();
        keepAnswer(ask(request), answer);
        AppUnderTest::click(form, "homeButton"); // a new home screen; the old one is let go
        QTRY_VERIFY(!queue);
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!answer->value().has_value());
        QCOMPARE(dialogsOpen(), 0);
        // Asked after the screen has gone, the asker answers at once, with none.
        QVERIFY(!awaitTask(ask(request), std::chrono::seconds(1)).has_value());
    }
};

VELKORA_TEST_MAIN(TestPassphraseDialog, QApplication)
#include "tst_PassphraseDialog.moc"
