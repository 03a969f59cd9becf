#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestMain.h"
#include "TestStore.h"
#include "screens/home/HomePage.h"
#include "screens/servers/AddRemoteServer.h"
#include "screens/servers/CreateServiceStopStarter.h"
#include "screens/servers/UnitChooser.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "store/StoredJson.h"
#include "ui/MaterialIcon.h"
#include "ui/Style.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>

// Returns the records as the JSON strings held in the preferences, so tests can compare key order
// and optional keys exactly. An absent list reads as an empty one, which lets "nothing stored" be
// compared with QStringList() either way.
static QStringList storedRecords() {
    return DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList).value_or(QStringList());
}

// The smallest rectangle that holds every pixel drawn (not wholly transparent) in `pixmap`.
static QRect paintedArea(const QPixmap &pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // A null rectangle united with another gives that other one, so the first painted pixel sets
    // the area. Pixels at (4, 6) and (19, 17) alone give a 16 x 12 area at (4, 6); a wholly
    // transparent pixmap leaves it null.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Faint antialiased edge pixels count too, since any alpha above 0 is enough.
            if (qAlpha(image.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// The operator's ~/.ssh in the temporary home.
static QString sshFile(const QString &name) {
    // An empty name gives the folder itself with a trailing slash, which the file chooser's test
    // relies on.
    return TestHome::path() + QStringLiteral("/.ssh/") + name;
}

// Password leaves the switch and shares the final return, so a value outside the enum also yields
// a name and never a null pointer. Without a default case, a compiler can warn when a new kind is
// added and not handled here.
static const char *loginButtonName(LoginMethod::Kind kind) {
    switch (kind) {
    case LoginMethod::Kind::Password:
        break;
    case LoginMethod::Kind::Agent:
        return "agentLoginRadioButton";
    case LoginMethod::Kind::KeyFile:
        return "keyFileLoginRadioButton";
    }
    return "passwordLoginRadioButton";
}

class TestForms : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> m_app;
    // Two servers whose units the chooser reads (the first also listening on a second address, a server
    // not ticked), started once for the suite where a test host can run.
    std::unique_ptr<SshTestHost> m_unitsHost;
    std::unique_ptr<SshTestHost> m_otherUnitsHost;
    // Nothing listens here, so a home screen's survey of the stored servers ends at once, on loopback.
    QString m_port;

    // Pushes the route and returns the page then on top as a Form. Tests go on using that pointer
    // after other pages have been pushed above the form.
    template <typename Form> Form *open(const QString &route) {
        m_app->navigator()->push(route);
        return m_app->top<Form>();
    }
    // The search covers nested children and gives null when name or type does not match. Callers
    // use the result at once, so the object names set in the forms must stay in step with the
    // strings in these tests.
    static QLineEdit *field(QWidget *form, const char *name) {
        return form->findChild<QLineEdit *>(QLatin1String(name));
    }
    // Stored servers show up as rows only once they have been read, so this waits up to 5 seconds
    // for that. A timeout prints a warning and still returns the form. Call it after addServer(),
    // so that the servers are there to be read.
    CreateServiceStopStarter *openCreateForm() {
        auto *form = open<CreateServiceStopStarter>(QStringLiteral("CreateServiceStopStarter"));
        // The rows are read without holding up the first drawing.
        if (!QTest::qWaitFor([form] { return form->isLoaded(); }, 5000))
            qWarning("the servers were not read");
        return form;
    }
    // Puts a server straight into the store, without a form, and waits until it is written. The
    // user name "u" reappears in the expected records. Without a port argument the server gets
    // m_port, where connections are refused.
    void addServer(const QString &address, const QString &port = {}) {
        awaitTask(testStore().updateServerList(address, port.isEmpty() ? m_port : port, QStringLiteral("u"),
                                               QStringLiteral("p")));
    }

    // Null when the form has no such radio button, as with field().
    static QRadioButton *loginButton(QWidget *form, LoginMethod::Kind kind) {
        return form->findChild<QRadioButton *>(QLatin1String(loginButtonName(kind)));
    }
    // The label above the password field, whose wording changes with the chosen login.
    static QString passwordCaption(QWidget *form) {
        return form->findChild<QLabel *>(QStringLiteral("passwordLabel"))->text();
    }

    void addUnitsServer(const QString &address, const SshTestHost &host) {
        awaitTask(testStore().updateServerList(address, QString::number(host.port()), SshTestHost::kUser,
                                               SshTestHost::kPassword));
    }
    // The chooser the form opened for its ticked servers, once they have all answered.
    UnitChooser *openChooser(CreateServiceStopStarter *form) {
        AppUnderTest::click(form, "chooseUnitsButton");
        UnitChooser *chooser = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    chooser = m_app->navigator()->top()->findChild<UnitChooser *>();
                    return chooser && chooser->isRead();
                },
                10000))
            qWarning("the chooser did not read its servers");
        return chooser;
    }
    static QStringList rowTexts(const QAbstractItemModel *model) {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0).data().toString();
        return texts;
    }

private slots:
    void initTestCase() {
        m_port = QString::number(SshTestHost::freePort());
        awaitTask(testStore().init());
        QVERIFY(QDir().mkpath(sshFile(QStringLiteral("folder"))));
        SshKeygen::generate(QStringLiteral("ed25519"), sshFile(QStringLiteral("id_ed25519")));
        SshKeygen::generate(QStringLiteral("ecdsa"), sshFile(QStringLiteral("id_locked")), QStringLiteral("phrase"));
        QVERIFY(SshKeygen::withKdfRounds(sshFile(QStringLiteral("id_locked")), sshFile(QStringLiteral("id_endless")),
                                         0xffffffffu));
        QVERIFY(writeTextFile(sshFile(QStringLiteral("garbage")), "not a key\n"));
        if (SshTestHost::whyUnavailable().isEmpty()) {
            m_unitsHost = std::make_unique<SshTestHost>(QStringList{"127.0.0.2", "127.0.0.5"});
            m_otherUnitsHost = std::make_unique<SshTestHost>(QStringList{"127.0.0.3"});
            for (SshTestHost *host : {m_unitsHost.get(), m_otherUnitsHost.get()}) {
                const QString error = host->start();
                QVERIFY2(error.isEmpty(), qPrintable(error));
            }
            for (const auto &[unit, kind] : {std::pair{"web", "active"},
                                             {"db", "failed"},
                                             {"backup.timer", "active"},
                                             {"velk-at@1", "active"},
                                             {"ghost", "not-found-loaded"}})
                m_unitsHost->setUnit(QLatin1String(unit), QLatin1String(kind));
            m_otherUnitsHost->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
            m_otherUnitsHost->setUnit(QStringLiteral("cache"), QStringLiteral("active"));
        }
    }
    void init() {
        awaitTask(testStore().clearDatabase());
        m_app = std::make_unique<AppUnderTest>();
    }
    void cleanup() { m_app.reset(); }

    // The rows fix the order of the checks: user name, then password, then address and port
    // together. The first check that fails decides the message, and a refused form leaves the
    // store empty.
    void addServer_checksInOrder_data() {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stored");
        // Everything is missing here, yet only the user name is reported because it is checked
        // first.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "Please enter user name" << QStringList{};
        QTest::newRow("user name only") << "admin"
                                        << ""
                                        << ""
                                        << ""
                                        << "Please enter password" << QStringList{};
        QTest::newRow("port missing") << "admin"
                                      << "pw"
                                      << "127.0.0.7"
                                      << ""
                                      << "Please check the server ip and ssh port!" << QStringList{};
        QTest::newRow("address missing") << "admin"
                                         << "pw"
                                         << ""
                                         << "2222"
                                         << "Please check the server ip and ssh port!" << QStringList{};
        // With both missing the wording differs from the one used when just the address or just
        // the port is missing.
        QTest::newRow("address and port missing")
            << "admin"
            << "pw"
            << ""
            << ""
            << "Please check the server user name, ip and ssh port!" << QStringList{};
        // The record has no password in it, starts with an empty service list, and carries no
        // "sshKey" entry for a password login.
        QTest::newRow("complete")
            << "admin"
            << "pw"
            << "127.0.0.7" << m_port << "Server is successfully added"
            << QStringList{QStringLiteral(R"({"ipAddress":"127.0.0.7","port":"%1","userName":"admin","services":[]})")
                               .arg(m_port)};
        // The address is not trimmed, and three spaces are not an empty text, so the check for a
        // missing address lets them through.
        QTest::newRow("address of spaces is stored as typed")
            << "admin"
            << "pw"
            << "   " << m_port << "Server is successfully added"
            << QStringList{
                   QStringLiteral(R"({"ipAddress":"   ","port":"%1","userName":"admin","services":[]})").arg(m_port)};
    }
    // Fills the four fields, presses the button and checks three results in turn: the message, the
    // store, and the form left behind.
    void addServer_checksInOrder() {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(QStringList, stored);
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::keyClicks(field(form, "userNameEdit"), userName);
        QTest::keyClicks(field(form, "passwordEdit"), password);
        QTest::keyClicks(field(form, "addressEdit"), address);
        QTest::keyClicks(field(form, "portEdit"), port);
        AppUnderTest::click(form, "addServerButton");
        // The message has to be awaited before the store is read, because the write may still be
        // running when the click returns.
        QTRY_COMPARE(m_app->lastMessage(), message);
        QCOMPARE(storedRecords(), stored);
        // The form is emptied whatever the outcome, and stays open.
        for (const char *name : {"userNameEdit", "passwordEdit", "addressEdit", "portEdit"})
            QCOMPARE(field(form, name)->text(), QString());
        // Storing a server does not navigate away, so several can be entered one after another.
        QCOMPARE(m_app->navigator()->top(), form);
    }

    // libssh keeps only the low 16 bits of a port: 65558 would reach port 22. Refused ports keep the form.
    void addServer_portOutOfRangeIsRefused_data() {
        // Each edge of the range 1 to 65535 is tried from both sides: 0 and 65536 are refused, 1
        // and 65535 accepted.
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("22") << "22" << true;
        QTest::newRow("65535") << "65535" << true;
        QTest::newRow("65536") << "65536" << false;
        QTest::newRow("65558") << "65558" << false;
        // Larger than any 32-bit integer (the unsigned maximum is 4294967295), so a number that
        // does not fit must be refused as well, not wrapped into the range.
        QTest::newRow("99999999999") << "99999999999" << false;
    }
    // Unlike a missing port, which empties the form on a password login, a port outside the range
    // leaves all four texts in place so that the operator can correct it.
    void addServer_portOutOfRangeIsRefused() {
        QFETCH(QString, port);
        QFETCH(bool, accepted);
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        // Texts and field names are paired by index, so both lists must keep the same order.
        const QStringList typed{"admin", "pw", "127.0.0.9", port};
        const char *names[] = {"userNameEdit", "passwordEdit", "addressEdit", "portEdit"};
        for (int i = 0; i < 4; ++i)
            QTest::keyClicks(field(form, names[i]), typed.at(i));
        AppUnderTest::click(form, "addServerButton");
        if (accepted) {
            QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
            QCOMPARE(
                storedRecords(),
                QStringList{QStringLiteral(R"({"ipAddress":"127.0.0.9","port":"%1","userName":"admin","services":[]})")
                                .arg(port)});
            return;
        }
        // The expected text comes from InputRules itself, so rewording the rule does not break
        // this test.
        QTRY_COMPARE(m_app->lastMessage(), InputRules::portRule());
        QCOMPARE(storedRecords(), QStringList());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(field(form, names[i])->text(), typed.at(i));
    }

    // The button rests while the keyring write runs, and Enter meanwhile does nothing either.
    void addServer_twoQuickPressesStoreOnce() {
        // Tries to submit a second time while the first write is still running, then counts both
        // the messages and the records.
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        const char *names[] = {"userNameEdit", "passwordEdit", "addressEdit", "portEdit"};
        const QStringList typed{"admin", "pw", "127.0.0.9", "22"};
        for (int i = 0; i < 4; ++i)
            QTest::keyClicks(field(form, names[i]), typed.at(i));
        auto *button = form->findChild<QAbstractButton *>(QStringLiteral("addServerButton"));
        AppUnderTest::click(form, "addServerButton");
        // Checked straight after the click and without waiting, since the button must already be
        // disabled when the press has been handled.
        QVERIFY(!button->isEnabled());
        // Enter in the last field normally presses the button, so this is the second way to submit
        // that has to be blocked.
        QTest::keyClick(field(form, "portEdit"), Qt::Key_Return);
        QTRY_VERIFY(button->isEnabled());
        // The whole message list is compared because the record count alone would prove little:
        // the same address stored twice still leaves one record.
        QCOMPARE(m_app->messages(), QStringList{QStringLiteral("Server is successfully added")});
        QCOMPARE(storedRecords().size(), 1);
    }

    // Enter steps through the fields and presses "Add server" only from the last one.
    void addServer_enterMovesOnUntilTheLastField() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        const char *names[] = {"userNameEdit", "passwordEdit", "addressEdit", "portEdit"};
        const QStringList typed{"admin", "pw", "127.0.0.9", "22"};
        // Focus arrives once the window is active, which may take a moment, so the starting point
        // is awaited.
        QTRY_COMPARE(QApplication::focusWidget(), field(form, names[0]));
        for (int i = 0; i < 4; ++i) {
            // Keys go to whichever widget has the focus, not to a named field, so a wrong step
            // would put the text in the wrong place and show up.
            QTest::keyClicks(QApplication::focusWidget(), typed.at(i));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // For i from 0 to 2 Enter must only move to field i + 1 without any message. At i = 3
            // it submits, and the result is awaited after the loop.
            if (i < 3) {
                QCOMPARE(QApplication::focusWidget(), field(form, names[i + 1]));
                QVERIFY(m_app->messages().isEmpty());
                QCOMPARE(field(form, names[0])->text(), typed.at(0)); // the half-filled form stays
            }
        }
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        QCOMPARE(storedRecords().size(), 1);
    }

    void addServer_sameAddressTwiceKeepsOneServer() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        // The form empties itself after each success, so the second pass types into blank fields.
        for (const char *port : {"22", "2222"}) {
            QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
            QTest::keyClicks(field(form, "passwordEdit"), QStringLiteral("pw"));
            QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.8"));
            QTest::keyClicks(field(form, "portEdit"), QLatin1String(port));
            QTest::keyClick(field(form, "portEdit"), Qt::Key_Return); // Enter presses "Add server"
            QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
            // Both passes expect the same text. Without clearing, the second wait would be met at
            // once by the first pass's message.
            m_app->clearMessages();
        }
        QCOMPARE(storedRecords(),
                 QStringList{R"({"ipAddress":"127.0.0.8","port":"2222","userName":"admin","services":[]})"});
    }

    // The optional name is stored after the other keys, shown again when the server is edited, and an
    // emptied name field takes it away; Enter in it adds the server as Enter in the port does.
    void addServer_nameIsSetAndCleared() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
        QTest::keyClicks(field(form, "passwordEdit"), QStringLiteral("pw"));
        QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.8"));
        QTest::keyClicks(field(form, "portEdit"), QStringLiteral("22"));
        QTest::keyClicks(field(form, "nameEdit"), QStringLiteral("web3 ") + QString(70, u'x'));
        QCOMPARE(field(form, "nameEdit")->text().size(), 64);
        QTest::keyClick(field(form, "nameEdit"), Qt::Key_Return);
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        QCOMPARE(storedRecords(),
                 QStringList{QStringLiteral(R"({"ipAddress":"127.0.0.8","port":"22","userName":"admin","services":[],)"
                                            R"("name":"web3 %1"})")
                                 .arg(QString(59, u'x'))});
        QCOMPARE(field(form, "nameEdit")->text(), QString()); // emptied with the rest

        form->editServer(QStringLiteral("127.0.0.8"));
        QTRY_COMPARE(field(form, "nameEdit")->text(), QStringLiteral("web3 ") + QString(59, u'x'));
        field(form, "nameEdit")->selectAll();
        QTest::keyClick(field(form, "nameEdit"), Qt::Key_Backspace);
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server updated"));
        QCOMPARE(storedRecords(),
                 QStringList{R"({"ipAddress":"127.0.0.8","port":"22","userName":"admin","services":[]})"});
    }

    // The optional groups, comma separated, are stored after the other keys (trimmed, without repeats), shown
    // again when the server is edited, and an emptied field takes them away; the create-service form then
    // ticks every server of a group at once.
    void addServer_groupsAreSetShownAndCleared() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
        QTest::keyClicks(field(form, "passwordEdit"), QStringLiteral("pw"));
        QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.8"));
        QTest::keyClicks(field(form, "portEdit"), QStringLiteral("22"));
        QTest::keyClicks(field(form, "groupsEdit"), QStringLiteral(" web, eu,,web "));
        QTest::keyClick(field(form, "groupsEdit"), Qt::Key_Return);
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        const QString plain =
            QStringLiteral(R"({"ipAddress":"127.0.0.8","port":"22","userName":"admin","services":[]})");
        QCOMPARE(storedRecords(), QStringList{plain.chopped(1) + QStringLiteral(R"(,"groups":["web","eu"]})")});
        QCOMPARE(field(form, "groupsEdit")->text(), QString()); // emptied with the rest
        addServer(QStringLiteral("127.0.0.9"));
        testStore().setGroups(QStringLiteral("127.0.0.9"), {QStringLiteral("db")});

        auto *create = openCreateForm();
        auto *groups = create->groupCombo();
        QVERIFY(groups->isVisibleTo(create));
        QCOMPARE(groups->count(), 4); // the prompt, then db, eu, web
        QCOMPARE(groups->itemText(1), QStringLiteral("db"));
        groups->setCurrentIndex(3);
        emit groups->activated(3);
        QCOMPARE(create->chosen(), QStringList{"127.0.0.8"});
        QTest::keyClicks(field(create, "serviceNameEdit"), QStringLiteral("nginx"));
        QTest::keyClick(field(create, "serviceNameEdit"), Qt::Key_Return);
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("The service  has been created"));
        QCOMPARE(awaitTask(testStore().serverRecords()).at(0).services, QStringList{"nginx"});
        QCOMPARE(awaitTask(testStore().serverRecords()).at(1).services, QStringList{});

        form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        form->editServer(QStringLiteral("127.0.0.8"));
        QTRY_COMPARE(field(form, "groupsEdit")->text(), QStringLiteral("web, eu"));
        field(form, "groupsEdit")->selectAll();
        QTest::keyClick(field(form, "groupsEdit"), Qt::Key_Backspace);
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server updated"));
        QCOMPARE(storedRecords().at(0),
                 QStringLiteral(R"({"ipAddress":"127.0.0.8","port":"22","userName":"admin","services":["nginx"]})"));
    }

    // Checks typing and pasting separately, as text reaches the field by a different path in each
    // case.
    void addServer_portTakesDigitsOnly() {
        QLineEdit *port = field(open<AddRemoteServer>(QStringLiteral("add remote server")), "portEdit");
        QTest::keyClicks(port, QStringLiteral("ab-"));
        QCOMPARE(port->text(), QString());
        QTest::keyClicks(port, QStringLiteral("22"));
        // Without this the paste would be added to the "22" typed above.
        port->clear();
        // Pasted text is filtered, not refused as a whole: of "1a2 b3!" the digits 1, 2 and 3
        // remain, giving "123".
        QApplication::clipboard()->setText(QStringLiteral("1a2 b3!"));
        port->paste();
        QCOMPARE(port->text(), QStringLiteral("123"));
    }

    // Switches the password between hidden and readable and checks the echo mode, the spoken name
    // and the focus along the way.
    void addServer_eyeTogglesWithoutTakingFocus() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QLineEdit *userName = field(form, "userNameEdit");
        QLineEdit *password = field(form, "passwordEdit");
        QTRY_VERIFY(userName->hasFocus()); // the user name takes the focus when the form opens
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        auto *eye = form->findChild<QAbstractButton *>(QStringLiteral("passwordVisibilityButton"));
        QVERIFY(eye);
        // One of the field's own buttons, at its right end.
        QCOMPARE(eye->parentWidget(), password);
        // The eye's geometry is in the password field's coordinates because the field is its
        // parent, as just checked. Its centre must lie inside the field and its left edge beyond
        // the middle.
        QVERIFY(password->rect().contains(eye->geometry().center()) && eye->x() > password->width() / 2);
        // The accessible name says what a press will do, so it must change together with the echo
        // mode.
        QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), QStringLiteral("Show password"));
        // A real mouse press is needed here: click() does not move the focus, so it could not show
        // whether the button takes it away from the user name.
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QVERIFY(!form->isPasswordHidden());
        QVERIFY(userName->hasFocus());
        QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), QStringLiteral("Hide password"));
        // The second toggle goes through click(), which works without mouse events and must lead
        // back to the hidden state.
        eye->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    // Checks the size of the button and then of the glyph inside it, because a large button could
    // still paint a small icon.
    void addServer_eyeIsDrawnAt24Pixels() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        auto *eye = form->findChild<QAbstractButton *>(QStringLiteral("passwordVisibilityButton"));
        QVERIFY(eye);
        QVERIFY2(eye->width() >= 24 && eye->height() >= 24,
                 qPrintable(QStringLiteral("the eye's button is %1 x %2").arg(eye->width()).arg(eye->height())));
        // The whole button has to fit in the field, or part of the glyph would be cut off.
        QVERIFY(field(form, "passwordEdit")->rect().contains(eye->geometry()));
        // What the button paints is the glyph as a 24 px icon draws it, not that glyph at 16 px.
        const QPixmap glyph24 =
            MaterialIcon::icon(MaterialIcon::VisibilityOff, QColor::fromRgba(Style::passwordEyeColor), 24).pixmap(24);
        QPixmap drawn(eye->size());
        // A new pixmap has undefined contents, and leftover pixels would be counted as painted.
        drawn.fill(Qt::transparent);
        eye->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags()); // the button alone, no background
        const QRect painted = paintedArea(drawn);
        // Only the sizes are compared, since the glyph may sit at another offset in a button
        // larger than 24 pixels.
        QCOMPARE(painted.size(), paintedArea(glyph24).size());
        // A glyph drawn at 16 pixels cannot be wider than 16, so this holds even if the reference
        // icon itself came out too small.
        QVERIFY(painted.width() > 16);
    }

    // Leaves the half-finished form through its home button, looks at what it still shows, then
    // comes back and submits.
    void addServer_homeEmptiesAddressAndPortOnly() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
        QTest::keyClicks(field(form, "passwordEdit"), QStringLiteral("pw"));
        QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.9"));
        QTest::keyClicks(field(form, "portEdit"), m_port);
        AppUnderTest::click(form, "homeButton");
        // Home pushes a new home page on top and does not pop back to the first, so the form stays
        // below it and can be returned to.
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "add remote server", "HomePage"}));
        QCOMPARE(field(form, "addressEdit")->text(), QString());
        QCOMPARE(field(form, "userNameEdit")->text(), QStringLiteral("admin"));
        // What was typed is still held, and "Add server" stores it.
        m_app->navigator()->pop();
        // An empty address or password would bring a refusal, so success here shows that the
        // values still count although the address field was emptied.
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        QCOMPARE(storedRecords().size(), 1);
    }

    // A key login: the agent's keys, or a key file read before the server is stored. The password is sudo's
    // and may be empty. Refusals say why and keep everything typed.
    void addServer_keyLogin_data() {
        QTest::addColumn<LoginMethod::Kind>("kind");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("keyFile"); // as typed
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sshKey"); // what the stored record holds; empty: nothing is stored
        using Kind = LoginMethod::Kind;
        const QString added = QStringLiteral("Server is successfully added");
        const QString key = sshFile(QStringLiteral("id_ed25519"));
        QTest::newRow("agent, sudo password left empty") << Kind::Agent << "admin"
                                                         << ""
                                                         << "" << m_port << added << "agent";
        QTest::newRow("agent, sudo password") << Kind::Agent << "admin"
                                              << ""
                                              << "sudo pw" << m_port << added << "agent";
        QTest::newRow("key file") << Kind::KeyFile << "admin" << key << "" << m_port << added << key;
        QTest::newRow("locked key file: its passphrase is asked when it is used")
            << Kind::KeyFile << "admin" << sshFile(QStringLiteral("id_locked")) << "sudo pw" << m_port << added
            << sshFile(QStringLiteral("id_locked"));
        QTest::newRow("key file under ~/") << Kind::KeyFile << "admin"
                                           << "~/.ssh/id_ed25519"
                                           << "" << m_port << added << key;
        const auto refused = [this](const char *tag, Kind kind, const QString &userName, const QString &keyFile,
                                    const QString &port, const QString &message) {
            QTest::newRow(tag) << kind << userName << keyFile << "sudo pw" << port << message << QString();
        };
        const QString missing = sshFile(QStringLiteral("id_missing"));
        refused("key file missing", Kind::KeyFile, "admin", missing, m_port,
                QStringLiteral("Cannot read the key file %1: No such file or directory.").arg(missing));
        refused("key file a folder", Kind::KeyFile, "admin", sshFile(QStringLiteral("folder")), m_port,
                QStringLiteral("Cannot read the key file %1: file to open is a directory.")
                    .arg(sshFile(QStringLiteral("folder"))));
        refused("the public key", Kind::KeyFile, "admin", key + QStringLiteral(".pub"), m_port,
                QStringLiteral("%1.pub is a public key; choose the private key beside it (the same name without "
                               "\".pub\").")
                    .arg(key));
        refused("no key at all", Kind::KeyFile, "admin", sshFile(QStringLiteral("garbage")), m_port,
                QStringLiteral("%1 is not a private key in OpenSSH's format (ed25519, ECDSA or RSA).")
                    .arg(sshFile(QStringLiteral("garbage"))));
        refused("locked with endless bcrypt rounds", Kind::KeyFile, "admin", sshFile(QStringLiteral("id_endless")),
                m_port,
                QStringLiteral("%1 is locked with 4294967295 bcrypt rounds, more than the 1024 Velkora waits for "
                               "(ssh-keygen makes 16). \"ssh-keygen -p -a 16 -f %1\" locks it anew with fewer.")
                    .arg(sshFile(QStringLiteral("id_endless"))));
        refused("a relative path", Kind::KeyFile, "admin", "id_ed25519", m_port,
                QStringLiteral("The key file \"id_ed25519\" is not an absolute path."));
        refused("no key file", Kind::KeyFile, "admin", "", m_port,
                QStringLiteral("Please choose the private key file"));
        refused("no user name", Kind::Agent, "", "", m_port, QStringLiteral("Please enter user name"));
        refused("port missing", Kind::KeyFile, "admin", key, "",
                QStringLiteral("Please check the server ip and ssh port!"));
        refused("port out of range", Kind::Agent, "admin", "", "65536", InputRules::portRule());
    }
    void addServer_keyLogin() {
        QFETCH(LoginMethod::Kind, kind);
        QFETCH(QString, userName);
        QFETCH(QString, keyFile);
        QFETCH(QString, password);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(QString, sshKey);
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::mouseClick(loginButton(form, kind), Qt::LeftButton);
        QVERIFY(loginButton(form, kind)->isChecked());
        const QList<std::pair<const char *, QString>> typed{{"userNameEdit", userName},
                                                            {"keyFileEdit", keyFile},
                                                            {"passwordEdit", password},
                                                            {"addressEdit", QStringLiteral("127.0.0.7")},
                                                            {"portEdit", port}};
        for (const auto &[name, text] : typed)
            QTest::keyClicks(field(form, name), text);
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), message);
        if (sshKey.isEmpty()) {
            QCOMPARE(storedRecords(), QStringList());
            for (const auto &[name, text] : typed)
                QCOMPARE(field(form, name)->text(), text);
            return;
        }
        QCOMPARE(
            storedRecords(),
            QStringList{QStringLiteral(
                            R"({"ipAddress":"127.0.0.7","port":"%1","userName":"admin","services":[],"sshKey":"%2"})")
                            .arg(port, sshKey)});
        QCOMPARE(awaitTask(testStore().serverLogin(QStringLiteral("127.0.0.7"))).password, password);
        // Emptied for the next server, which likely logs in the same way.
        for (const auto &[name, text] : typed)
            QCOMPARE(field(form, name)->text(), QString());
        QVERIFY(loginButton(form, kind)->isChecked());
    }

    // With a key the password is sudo's, and may be left empty; the key file's field shows for a key file only.
    void addServer_passwordFieldFollowsTheLogin_data() {
        // Both key logins share one caption; only the key file's field tells them apart.
        QTest::addColumn<LoginMethod::Kind>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("keyFileShown");
        const QString sudo = QStringLiteral("Please enter the sudo password (may be left empty)");
        QTest::newRow("password") << LoginMethod::Kind::Password << "Please enter password" << false;
        QTest::newRow("SSH agent") << LoginMethod::Kind::Agent << sudo << false;
        QTest::newRow("key file") << LoginMethod::Kind::KeyFile << sudo << true;
    }
    void addServer_passwordFieldFollowsTheLogin() {
        QFETCH(LoginMethod::Kind, kind);
        QFETCH(QString, caption);
        QFETCH(bool, keyFileShown);
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QVERIFY(loginButton(form, LoginMethod::Kind::Password)->isChecked()); // the default
        QVERIFY(!field(form, "keyFileEdit")->isVisible());
        // Passing through the key file login first makes its field appear, so the rows for
        // password and agent prove that it is hidden again. In the key file row the next click
        // hits a button already checked, which stays checked.
        QTest::mouseClick(loginButton(form, LoginMethod::Kind::KeyFile), Qt::LeftButton);
        QTest::mouseClick(loginButton(form, kind), Qt::LeftButton);
        QCOMPARE(passwordCaption(form), caption);
        // Screen readers announce this name, so it has to follow the visible caption.
        QCOMPARE(QAccessible::queryAccessibleInterface(field(form, "passwordEdit"))->text(QAccessible::Name), caption);
        QCOMPARE(field(form, "keyFileEdit")->isVisible(), keyFileShown);
        QVERIFY(form->findChild<QAbstractButton *>(QStringLiteral("passwordVisibilityButton"))->isVisible());
        // The column still fits the smallest window without scrolling.
        m_app->window()->resize(600, 600);
        // The window system may apply a new size later, so the height is awaited before any
        // position is measured.
        QTRY_COMPARE(m_app->window()->height(), 600);
        auto *add = form->findChild<QAbstractButton *>(QStringLiteral("addServerButton"));
        // Maps the button's bottom edge into the form's coordinates; it must lie above the form's
        // own bottom edge, or the button would be cut off.
        QVERIFY(add->mapTo(form, QPoint(0, add->height())).y() < form->height());
    }

    // The keyboard reaches the choice (arrows move it) and the key file's controls; Enter steps over the choice
    // from field to field.
    void addServer_loginChoiceByKeyboard() {
        // Goes through the form twice, first with Tab and the arrow keys and then with Enter,
        // because the two follow different paths.
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTRY_COMPARE(QApplication::focusWidget(), field(form, "userNameEdit"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // A group of radio buttons is a single stop for Tab, and the focus lands on the checked
        // one.
        QCOMPARE(QApplication::focusWidget(), loginButton(form, LoginMethod::Kind::Password));
        // Two steps to the right lead from password over agent to key file, and each moves the
        // check mark along with the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), loginButton(form, LoginMethod::Kind::KeyFile));
        QVERIFY(loginButton(form, LoginMethod::Kind::KeyFile)->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The key file's field can be reached by Tab now that the key file login is chosen and the
        // field is visible.
        QCOMPARE(QApplication::focusWidget(), field(form, "keyFileEdit"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("chooseKeyFileButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field(form, "passwordEdit"));

        // Starts again at the top for the Enter path, which passes neither the radio buttons nor
        // the button that opens the chooser.
        field(form, "userNameEdit")->setFocus();
        const char *names[] = {"userNameEdit", "keyFileEdit", "passwordEdit", "addressEdit", "portEdit"};
        // The password stays empty on purpose: Enter must move on from it, since a key login does
        // not require one.
        const QStringList typed{"admin", sshFile(QStringLiteral("id_ed25519")), "", "127.0.0.9", "22"};
        for (int i = 0; i < 5; ++i) {
            // Checked at the start of each round, so rounds 1 to 4 verify where the previous Enter
            // led. The fifth Enter submits.
            QCOMPARE(QApplication::focusWidget(), field(form, names[i]));
            QTest::keyClicks(QApplication::focusWidget(), typed.at(i));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        QCOMPARE(storedRecords().size(), 1);
    }

    // The chooser opens in ~/.ssh without holding up the window, and the file picked is what is stored.
    void addServer_keyFileChooser() {
        // Takes a key file through the dialog and follows the path from there into the form's
        // field and on into the store.
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::mouseClick(loginButton(form, LoginMethod::Kind::KeyFile), Qt::LeftButton);
        AppUnderTest::click(form, "chooseKeyFileButton");
        auto *chooser = form->findChild<QFileDialog *>(QStringLiteral("keyFileDialog"));
        QVERIFY(chooser);
        QTRY_VERIFY(chooser->isVisible());
        // sshFile({}) ends in a slash. Passing it through QDir removes that, so both sides have
        // the same form.
        QCOMPARE(chooser->directory().absolutePath(), QDir(sshFile({})).absolutePath());
        // The window goes on meanwhile: typing in the form still works.
        QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
        // Picked as an operator does: the file's name typed into the chooser, then Enter.
        auto *fileName = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // The line edit belongs to Qt's own file dialog. A native dialog would have no such child
        // widget, and the test would stop here.
        QVERIFY(fileName);
        QTest::keyClicks(fileName, QStringLiteral("id_locked"));
        QTest::keyClick(fileName, Qt::Key_Return);
        // Only the bare name was typed, so the absolute path comes from the chooser's current
        // folder.
        QTRY_COMPARE(field(form, "keyFileEdit")->text(), sshFile(QStringLiteral("id_locked")));
        QTRY_VERIFY(!form->findChild<QFileDialog *>()); // gone once closed
        QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.9"));
        QTest::keyClicks(field(form, "portEdit"), QStringLiteral("22"));
        // No password has been typed at this point, which a key login allows.
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        QCOMPARE(
            storedRecords(),
            QStringList{QStringLiteral(
                            R"({"ipAddress":"127.0.0.9","port":"22","userName":"admin","services":[],"sshKey":"%1"})")
                            .arg(sshFile(QStringLiteral("id_locked")))});
    }

    // The form says how the server logs in: a key server added again with a password is a password server,
    // stored byte for byte as one, its services kept.
    void addServer_sameAddressTakesTheNewLogin() {
        // Stores one address twice, first with the agent and then with a password, and gives it a
        // service in between to see what the second save keeps.
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::mouseClick(loginButton(form, LoginMethod::Kind::Agent), Qt::LeftButton);
        // Types everything but the login choice, which each call takes as it stands. The fields
        // are blank again after the first success, so the second call can simply type.
        const auto fill = [&](const QString &password) {
            QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
            QTest::keyClicks(field(form, "passwordEdit"), password);
            QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.8"));
            QTest::keyClicks(field(form, "portEdit"), QStringLiteral("22"));
            AppUnderTest::click(form, "addServerButton");
        };
        fill({});
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        // The service is added directly in the store, as the form itself has no field for
        // services.
        awaitTask(testStore().updateServiceList({QStringLiteral("127.0.0.8")}, QStringLiteral("web")));
        // Needed because the same message is expected again; the old one would end the next wait
        // too early.
        m_app->clearMessages();
        QTest::mouseClick(loginButton(form, LoginMethod::Kind::Password), Qt::LeftButton);
        fill(QStringLiteral("pw"));
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        // The "sshKey" entry is gone altogether, not left empty, while the "web" service survives.
        QCOMPARE(storedRecords(),
                 QStringList{R"({"ipAddress":"127.0.0.8","port":"22","userName":"admin","services":["web"]})"});
        // The sudo password was empty after the first save, so this shows that the login data was
        // replaced as well as the record.
        QCOMPARE(awaitTask(testStore().serverLogin(QStringLiteral("127.0.0.8"))).password, QStringLiteral("pw"));
    }

    // "Through" offers the stored servers after "Direct"; the choice is stored as the record's last key, and
    // "Direct" stores the record byte for byte as before.
    void addServer_throughStoresTheJumpHost_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("record");
        QTest::newRow("direct") << 0 << R"({"ipAddress":"127.0.0.9","port":"22","userName":"admin","services":[]})";
        QTest::newRow("through the stored server")
            << 1 << R"({"ipAddress":"127.0.0.9","port":"22","userName":"admin","services":[],"jumpHost":"127.0.0.5"})";
    }
    void addServer_throughStoresTheJumpHost() {
        QFETCH(int, choice);
        QFETCH(QString, record);
        awaitTask(testStore().updateServerList(QStringLiteral("127.0.0.5"), QStringLiteral("22"),
                                               QStringLiteral("jump"), QStringLiteral("pw")));
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        auto *through = form->findChild<QComboBox *>(QStringLiteral("jumpHostCombo"));
        QVERIFY(through);
        QCOMPARE(through->count(), 2);
        QCOMPARE(through->itemText(0), QStringLiteral("Direct"));
        QCOMPARE(through->itemText(1), QStringLiteral("127.0.0.5"));
        through->setCurrentIndex(choice);
        QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
        QTest::keyClicks(field(form, "passwordEdit"), QStringLiteral("pw"));
        QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.9"));
        QTest::keyClicks(field(form, "portEdit"), QStringLiteral("22"));
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        QCOMPARE(storedRecords().value(1), record);
        QCOMPARE(through->currentIndex(), 0); // the form is emptied, back to "Direct"
    }

    // Typed names and the messages of a missing choice stay as they were; the chooser asks the same first.
    void chooseUnits_needsStoredAndTickedServers() {
        auto *form = openCreateForm();
        AppUnderTest::click(form, "chooseUnitsButton");
        QTRY_COMPARE(m_app->lastMessage(),
                     QStringLiteral("Please configure at least one Server before creating service! "));
        m_app->navigator()->pop();
        addServer(QStringLiteral("127.0.0.7"));
        form = openCreateForm();
        AppUnderTest::click(form, "chooseUnitsButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Please you must choose at least one server!"));
        QCOMPARE(m_app->navigator()->top(), form);
    }

    // The union of the ticked servers' units, counted, the unreachable one said; the names checked are
    // stored on exactly the ticked servers that have them, without sudo, as typed names are stored.
    void chooseUnits_storesChosenNamesOnTheTickedServersThatHaveThem() {
        if (!m_unitsHost)
            QSKIP(qPrintable(SshTestHost::whyUnavailable()));
        addUnitsServer(QStringLiteral("127.0.0.2"), *m_unitsHost);
        addUnitsServer(QStringLiteral("127.0.0.3"), *m_otherUnitsHost);
        addUnitsServer(QStringLiteral("127.0.0.5"), *m_unitsHost); // has the same units, not ticked
        addServer(QStringLiteral("127.0.0.6"));                    // nothing listens there
        m_unitsHost->clearCalls();
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(3), Qt::LeftButton);
        QTest::mouseClick(form->rows().at(1), Qt::LeftButton);
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        UnitChooser *chooser = openChooser(form);
        QVERIFY(chooser);
        auto *list = chooser->findChild<QListView *>(QStringLiteral("unitList"));
        AppUnderTest::testModel(list->model());
        // The template of velk-at@1 is left out, and so is the unit systemd found no file of.
        QCOMPARE(rowTexts(list->model()), (QStringList{
                                              QString::fromUtf8("backup.timer \u2014 on 1 of 2, 1 running"),
                                              QString::fromUtf8("cache.service \u2014 on 1 of 2, 1 running"),
                                              QString::fromUtf8("db.service \u2014 on 1 of 2, 0 running"),
                                              QString::fromUtf8("velk-at@1.service \u2014 on 1 of 2, 1 running"),
                                              QString::fromUtf8("web.service \u2014 on 2 of 2, 1 running"),
                                          }));
        const QString status = chooser->findChild<QLabel *>(QStringLiteral("unitChooserStatus"))->text();
        QVERIFY2(status.startsWith(QStringLiteral("The units of 2 servers.\n127.0.0.6 could not be read: ")),
                 qPrintable(status));
        QVERIFY(!chooser->findChild<QAbstractButton *>(QStringLiteral("addButton"))->isEnabled());

        // Checked through the filter, which keeps the marks of the rows it hides.
        QTest::keyClicks(chooser->findChild<QLineEdit *>(QStringLiteral("unitFilterEdit")), QStringLiteral("WEB"));
        QCOMPARE(rowTexts(list->model()), QStringList{QString::fromUtf8("web.service \u2014 on 2 of 2, 1 running")});
        QVERIFY(list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        chooser->findChild<QLineEdit *>(QStringLiteral("unitFilterEdit"))->clear();
        QCOMPARE(list->model()->rowCount(), 5);
        QCOMPARE(list->model()->index(4, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        QVERIFY(list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        AppUnderTest::click(chooser, "addButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("The chosen units have been added to their servers"));
        QCOMPARE(m_app->navigator()->top(), form);
        const QString port = QString::number(m_unitsHost->port());
        const QString otherPort = QString::number(m_otherUnitsHost->port());
        const QString user = SshTestHost::kUser;
        QCOMPARE(
            storedRecords(),
            (QStringList{
                QStringLiteral(R"({"ipAddress":"127.0.0.2","port":"%1","userName":"%2","services":["web.service"]})")
                    .arg(port, user),
                QStringLiteral(
                    R"({"ipAddress":"127.0.0.3","port":"%1","userName":"%2","services":["cache.service","web.service"]})")
                    .arg(otherPort, user),
                QStringLiteral(R"({"ipAddress":"127.0.0.5","port":"%1","userName":"%2","services":[]})")
                    .arg(port, user),
                QStringLiteral(R"({"ipAddress":"127.0.0.6","port":"%1","userName":"u","services":[]})").arg(m_port),
            }));
        QVERIFY(form->chosen().isEmpty()); // reset as after "Create"
        QVERIFY(m_unitsHost->sudoCalls().isEmpty());
        QCOMPARE(m_unitsHost->systemctlCalls().size(), 2);
    }

    // Filter, select all shown, Space: every shown row checked; Space again unchecks them.
    void chooseUnits_spaceChecksEverySelectedRow() {
        if (!m_unitsHost)
            QSKIP(qPrintable(SshTestHost::whyUnavailable()));
        addUnitsServer(QStringLiteral("127.0.0.2"), *m_unitsHost);
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        UnitChooser *chooser = openChooser(form);
        QVERIFY(chooser);
        QTest::keyClicks(chooser->findChild<QLineEdit *>(QStringLiteral("unitFilterEdit")), QStringLiteral(".service"));
        auto *list = chooser->findChild<QListView *>(QStringLiteral("unitList"));
        QCOMPARE(list->model()->rowCount(), 3);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Space);
        const auto checkedCount = [list] {
            int checked = 0;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                checked += list->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
            return checked;
        };
        QCOMPARE(checkedCount(), 3);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(checkedCount(), 0);
        QTest::keyClick(list, Qt::Key_Space);
        chooser->findChild<QLineEdit *>(QStringLiteral("unitFilterEdit"))->clear();
        QCOMPARE(checkedCount(), 3); // backup.timer was not shown, so not selected
        AppUnderTest::click(chooser, "addButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("The chosen units have been added to their servers"));
        QCOMPARE(storedRecords(),
                 QStringList{QStringLiteral(R"({"ipAddress":"127.0.0.2","port":"%1","userName":"%2","services":)"
                                            R"(["db.service","velk-at@1.service","web.service"]})")
                                 .arg(QString::number(m_unitsHost->port()), SshTestHost::kUser)});
    }

    void chooseUnits_cancelStoresNothing() {
        if (!m_unitsHost)
            QSKIP(qPrintable(SshTestHost::whyUnavailable()));
        addUnitsServer(QStringLiteral("127.0.0.3"), *m_otherUnitsHost);
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        UnitChooser *chooser = openChooser(form);
        QVERIFY(chooser);
        auto *list = chooser->findChild<QListView *>(QStringLiteral("unitList"));
        QCOMPARE(rowTexts(list->model()), (QStringList{QString::fromUtf8("cache.service \u2014 on 1 of 1, 1 running"),
                                                       QString::fromUtf8("web.service \u2014 on 1 of 1, 0 running")}));
        QVERIFY(list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        AppUnderTest::click(chooser, "cancelButton");
        QCOMPARE(m_app->navigator()->top(), form);
        QCOMPARE(storedRecords(),
                 QStringList{QStringLiteral(R"({"ipAddress":"127.0.0.3","port":"%1","userName":"%2","services":[]})")
                                 .arg(QString::number(m_otherUnitsHost->port()), SshTestHost::kUser)});
        QCOMPARE(form->chosen(), QStringList{"127.0.0.3"});
    }

    // The checks run in this order: a server is stored, one is chosen, a name is given, the name
    // is valid. The column "checked" lists row indexes in the order they are clicked.
    void createService_checksInOrder_data() {
        QTest::addColumn<int>("servers");
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no server stored") << 0 << QList<int>{} << "nginx"
                                          << "Please configure at least one Server before creating service! ";
        QTest::newRow("none chosen") << 2 << QList<int>{} << "nginx"
                                     << "Please you must choose at least one server!";
        // Two things are wrong here, and the missing choice is reported before the missing name.
        QTest::newRow("none chosen, no name") << 2 << QList<int>{} << ""
                                              << "Please you must choose at least one server!";
        // Clicking row 0 twice checks and unchecks it, so nothing remains chosen.
        QTest::newRow("checked and unchecked") << 2 << QList<int>{0, 0} << "nginx"
                                               << "Please you must choose at least one server!";
        QTest::newRow("no name") << 2 << QList<int>{1} << ""
                                 << "Service name is missing!";
        // Two spaces are not an empty name, so this gets past the check for a missing name and
        // fails the naming rule instead.
        QTest::newRow("name of spaces") << 2 << QList<int>{1} << "  " << InputRules::serviceNameRule();
        QTest::newRow("valid name") << 2 << QList<int>{1} << "getty@tty1"
                                    << "The service  has been created";
    }
    void createService_checksInOrder() {
        QFETCH(int, servers);
        QFETCH(QList<int>, checked);
        QFETCH(QString, name);
        QFETCH(QString, message);
        for (int i = 0; i < servers; ++i)
            addServer(QStringLiteral("127.0.1.%1").arg(i));
        auto *form = openCreateForm();
        QCOMPARE(form->rows().size(), servers);
        for (int row : checked)
            QTest::mouseClick(form->rows().at(row), Qt::LeftButton);
        QTest::keyClicks(field(form, "serviceNameEdit"), name);
        AppUnderTest::click(form, "createButton");
        QTRY_COMPARE(m_app->lastMessage(), message);
        if (message.startsWith(QLatin1String("The service"))) {
            QCOMPARE(storedRecords().at(1),
                     QStringLiteral(R"({"ipAddress":"127.0.1.1","port":"%1","userName":"u","services":["getty@tty1"]})")
                         .arg(m_port));
        } else {
            QCOMPARE(field(form, "serviceNameEdit")->text(), name); // refused: the form keeps its contents
        }
    }

    // systemctl reads globs as patterns over all units and a leading "-" as an option.
    void createService_refusesWhatSystemdWouldNotTakeAsAName_data() {
        // Covers patterns, a leading dash, characters that are not allowed, and the length limit,
        // where 255 characters pass and 256 do not.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("*") << "*" << false;
        QTest::newRow("nginx*") << "nginx*" << false;
        QTest::newRow("-H") << "-H" << false;
        QTest::newRow("a b") << "a b" << false;
        QTest::newRow("x;y") << "x;y" << false;
        QTest::newRow("[ab]") << "[ab]" << false;
        QTest::newRow("256 characters") << QString(256, QLatin1Char('a')) << false;
        QTest::newRow("255 characters") << QString(255, QLatin1Char('a')) << true;
        QTest::newRow("nginx.service") << "nginx.service" << true;
        QTest::newRow("getty@tty1") << "getty@tty1" << true;
        // The name contains a single backslash, which is escaped once for C++ here and must be
        // escaped again in the stored JSON.
        QTest::newRow("escaped path") << "dev-disk-by\\x2dlabel.device" << true;
    }
    // Submits with Enter for one chosen server, so the name alone decides between success and
    // refusal.
    void createService_refusesWhatSystemdWouldNotTakeAsAName() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        addServer(QStringLiteral("127.0.0.9"));
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        QTest::keyClicks(field(form, "serviceNameEdit"), name);
        QTest::keyClick(field(form, "serviceNameEdit"), Qt::Key_Return);
        if (accepted) {
            QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("The service  has been created"));
            // The name goes through the JSON writer to get its quotes and escapes, so the escaped
            // path's one backslash is expected as two in the record.
            QCOMPARE(DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList)->at(0),
                     QStringLiteral(R"({"ipAddress":"127.0.0.9","port":"%1","userName":"u","services":[%2]})")
                         .arg(m_port, QString::fromStdString(Json(name.toStdString()).dump())));
            return;
        }
        QTRY_COMPARE(m_app->lastMessage(), InputRules::serviceNameRule());
        // A refused name must leave the server's service list empty, not just show the message.
        QCOMPARE(
            storedRecords(),
            QStringList{
                QStringLiteral(R"({"ipAddress":"127.0.0.9","port":"%1","userName":"u","services":[]})").arg(m_port)});
        QCOMPARE(field(form, "serviceNameEdit")->text(), name);
    }

    // One server already has the service and the other does not. Creating it for both must give
    // each of them exactly one entry, after which the form starts afresh.
    void createService_addsOnceAndResets() {
        addServer(QStringLiteral("127.0.0.7"));
        addServer(QStringLiteral("127.0.0.8"), QStringLiteral("2222"));
        awaitTask(testStore().updateServiceList({QStringLiteral("127.0.0.7")}, QStringLiteral("nginx")));
        auto *form = openCreateForm();
        QCOMPARE(form->rows().at(0)->text(), QStringLiteral("{127.0.0.7: %1}").arg(m_port));
        QCOMPARE(form->rows().at(1)->text(), QStringLiteral("{127.0.0.8: 2222}"));
        // The second row is clicked first, so the comparison below shows that chosen() follows the
        // order of the clicks and not that of the rows.
        QTest::mouseClick(form->rows().at(1), Qt::LeftButton);
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        QCOMPARE(form->chosen(), (QStringList{"127.0.0.8", "127.0.0.7"}));
        QTest::keyClicks(field(form, "serviceNameEdit"), QStringLiteral("nginx"));
        QTest::keyClick(field(form, "serviceNameEdit"), Qt::Key_Return); // Enter presses "Create"
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("The service  has been created"));
        QCOMPARE(
            storedRecords(),
            (QStringList{QStringLiteral(R"({"ipAddress":"127.0.0.7","port":"%1","userName":"u","services":["nginx"]})")
                             .arg(m_port),
                         R"({"ipAddress":"127.0.0.8","port":"2222","userName":"u","services":["nginx"]})"}));
        QCOMPARE(field(form, "serviceNameEdit")->text(), QString());
        QVERIFY(!form->rows().at(0)->isChecked() && !form->rows().at(1)->isChecked());
        QVERIFY(form->chosen().isEmpty());
        // Pressing again must complain about the missing choice. This proves that the form's own
        // list was cleared and not just the check marks.
        AppUnderTest::click(form, "createButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Please you must choose at least one server!"));
    }

    // Deleting a server others go through says which first; once deleted, they connect directly. One that no
    // one goes through is asked for by its address alone, as before. Servers as "address name jump host",
    // "-" for none; the first is deleted.
    void deletion_ofAJumpHost_saysWhoGoesThroughIt_data() {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("the jump host of three")
            << QStringList{"127.0.0.5 - -", "127.0.0.6 web1 127.0.0.5", "127.0.0.7 web2 127.0.0.5",
                           "127.0.0.8 - 127.0.0.5"}
            << "127.0.0.5 is the jump host of 3 servers: web1, web2, 127.0.0.8. Delete it and let them connect "
               "directly?"
            << QStringList{"127.0.0.6 -", "127.0.0.7 -", "127.0.0.8 -"};
        QTest::newRow("the jump host of one")
            << QStringList{"127.0.0.5 bastion -", "127.0.0.6 web1 127.0.0.5", "127.0.0.7 - 127.0.0.6"}
            << "127.0.0.5 is the jump host of web1. Delete it and let it connect directly?"
            << QStringList{"127.0.0.6 -", "127.0.0.7 127.0.0.6"};
        QTest::newRow("no one goes through it")
            << QStringList{"127.0.0.5 - -", "127.0.0.6 web1 127.0.0.7", "127.0.0.7 - -"} << "127.0.0.5"
            << QStringList{"127.0.0.6 127.0.0.7", "127.0.0.7 -"};
    }
    void deletion_ofAJumpHost_saysWhoGoesThroughIt() {
        QFETCH(QStringList, servers);
        QFETCH(QString, question);
        QFETCH(QStringList, after);
        for (const QString &server : servers) {
            const QStringList words = server.split(u' ');
            const QString none = QStringLiteral("-");
            awaitTask(testStore().updateServer(words.at(0), m_port, QStringLiteral("u"), QStringLiteral("p"),
                                               LoginMethod::password(), words.at(1) == none ? QString() : words.at(1)));
            testStore().setJumpHost(words.at(0), words.at(2) == none ? QString() : words.at(2));
        }
        auto *form = openCreateForm();
        AppUnderTest::longPress(form->rows().at(0));
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("deletion dialog"));
        QCOMPARE(m_app->navigator()->top()->findChild<QLabel *>(QStringLiteral("deletionBodyLabel"))->text(), question);

        AppUnderTest::click(m_app->navigator()->top(), "confirmButton");
        QTRY_COMPARE(m_app->navigator()->routeNames().mid(0, 4),
                     (QStringList{"HomePage", "CreateServiceStopStarter", "deletion dialog", "HomePage"}));
        QStringList ways;
        for (const ServerRecord &server : awaitTask(testStore().serverRecords()))
            ways.append(server.address + u' ' + (server.jumpHost.isEmpty() ? QStringLiteral("-") : server.jumpHost));
        QCOMPARE(ways, after);
    }

    // Opens the deletion dialog twice, leaving it once without deleting and confirming it the
    // second time.
    void createService_longPressOffersDeletion() {
        addServer(QStringLiteral("127.0.0.7"));
        addServer(QStringLiteral("127.0.0.8"));
        auto *form = openCreateForm();
        QCheckBox *row = form->rows().at(0);
        // The row is checked beforehand so that an unwanted toggle by the long press would show as
        // an unchecked row.
        QTest::mouseClick(row, Qt::LeftButton);
        AppUnderTest::longPress(row);
        QVERIFY(row->isChecked()); // the long press did not toggle the row
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("deletion dialog"));
        // This button closes the dialog without deleting: the same form returns, its row still
        // checked and both servers still stored.
        AppUnderTest::click(m_app->navigator()->top(), "existButton");
        QCOMPARE(m_app->navigator()->top(), form);
        QVERIFY(row->isChecked());
        QCOMPARE(storedRecords().size(), 2);

        AppUnderTest::longPress(form->rows().at(1));
        AppUnderTest::click(m_app->navigator()->top(), "confirmButton");
        // The new home screen's survey finds the remaining server refusing, and may already have put
        // its error dialog above.
        QTRY_COMPARE(m_app->navigator()->routeNames().mid(0, 4),
                     (QStringList{"HomePage", "CreateServiceStopStarter", "deletion dialog", "HomePage"}));
        QCOMPARE(storedRecords().size(), 1);
    }

    // Under another page the form holds no rows; shown again, it reads the servers anew and keeps the
    // choices of those still stored.
    void createService_hiddenFormKeepsItsChoicesButNoRows() {
        // Chooses two of three servers, hides the form, deletes one of the chosen servers and
        // looks at what the form shows on return.
        addServer(QStringLiteral("127.0.0.7"));
        addServer(QStringLiteral("127.0.0.8"));
        addServer(QStringLiteral("127.0.0.9"));
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(2), Qt::LeftButton);
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        m_app->navigator()->push(QStringLiteral("add remote server"));
        // The list of rows is empty at once, but the check boxes themselves may be destroyed
        // later, so the next line waits for them.
        QCOMPARE(form->rows().size(), 0);
        QTRY_COMPARE(form->findChildren<QCheckBox *>().size(), 0);
        // Deleted while the form is hidden, so the form can learn of it only by reading the store
        // again.
        awaitTask(testStore().deleteServer(QStringLiteral("127.0.0.9")));

        m_app->navigator()->pop();
        QTRY_COMPARE(form->rows().size(), 2);
        QVERIFY(form->rows().at(0)->isChecked());
        QVERIFY(!form->rows().at(1)->isChecked());
        QCOMPARE(form->chosen(), QStringList{"127.0.0.7"});
    }

    void createService_cancelAndHomeOpenFreshScreens() {
        // Leaves something in every part of the form, so that anything carried over to the next
        // screen would be noticed.
        addServer(QStringLiteral("127.0.0.7"));
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        QTest::keyClicks(field(form, "serviceNameEdit"), QStringLiteral("nginx"));
        AppUnderTest::click(form, "cancelButton");
        // The old form stays below the new one, and its text is emptied too.
        QCOMPARE(field(form, "serviceNameEdit")->text(), QString());
        auto *fresh = m_app->top<CreateServiceStopStarter>();
        // The pointer has to differ from the old one: Cancel opens another form of the same kind
        // and does not reset the one in place.
        QVERIFY(fresh && fresh != form);
        // This form was opened by the button and not by openCreateForm(), so its row has to be
        // awaited here.
        QTRY_COMPARE(fresh->rows().size(), 1);
        QVERIFY(!fresh->rows().at(0)->isChecked());
        AppUnderTest::click(fresh, "homeButton");
        QVERIFY(m_app->top<HomePage>());
        // Both buttons push pages and remove none, so all four remain on the navigator's stack.
        QCOMPARE(m_app->navigator()->routeNames(),
                 (QStringList{"HomePage", "CreateServiceStopStarter", "CreateServiceStopStarter", "HomePage"}));
    }
};

// Widgets need a QApplication, not just a QCoreApplication. The moc include has to come after the
// class, because Q_OBJECT in a .cpp file puts the generated code there and that code needs the
// full class definition.
VELKORA_TEST_MAIN(TestForms, QApplication)
#include "tst_Forms.moc"
