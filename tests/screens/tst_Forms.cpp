#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "SshTestHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "screens/AddRemoteServer.h"
#include "screens/CreateServiceStopStarter.h"
#include "screens/HomePage.h"
#include "store/DataBase.h"
#include "store/StoredJson.h"
#include "store/InputRules.h"
#include "ui/MaterialIcon.h"
#include "ui/Style.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>

static QStringList storedRecords() {
    return DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList).value_or(QStringList());
}

// The smallest rectangle that holds every pixel drawn (not wholly transparent) in `pixmap`.
static QRect paintedArea(const QPixmap &pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

class TestForms : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> m_app;
    // Nothing listens here, so a home screen's survey of the stored servers ends at once, on loopback.
    QString m_port;

    template <typename Form> Form *open(const QString &route) {
        m_app->navigator()->push(route);
        return m_app->top<Form>();
    }
    static QLineEdit *field(QWidget *form, const char *name) {
        return form->findChild<QLineEdit *>(QLatin1String(name));
    }
    CreateServiceStopStarter *openCreateForm() {
        auto *form = open<CreateServiceStopStarter>(QStringLiteral("CreateServiceStopStarter"));
        // The rows are read without holding up the first drawing.
        if (!QTest::qWaitFor([form] { return form->isLoaded(); }, 5000))
            qWarning("the servers were not read");
        return form;
    }
    void addServer(const QString &address, const QString &port = {}) {
        awaitTask(testStore().updateServerList(address, port.isEmpty() ? m_port : port, QStringLiteral("u"),
                                               QStringLiteral("p")));
    }

private slots:
    void initTestCase() {
        m_port = QString::number(SshTestHost::freePort());
        awaitTask(testStore().init());
    }
    void init() {
        awaitTask(testStore().clearDatabase());
        m_app = std::make_unique<AppUnderTest>();
    }
    void cleanup() { m_app.reset(); }

    void addServer_checksInOrder_data() {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stored");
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
        QTest::newRow("address and port missing")
            << "admin"
            << "pw"
            << ""
            << ""
            << "Please check the server user name, ip and ssh port!" << QStringList{};
        QTest::newRow("complete")
            << "admin"
            << "pw"
            << "127.0.0.7" << m_port << "Server is successfully added"
            << QStringList{QStringLiteral(R"({"ipAddress":"127.0.0.7","port":"%1","userName":"admin","services":[]})")
                               .arg(m_port)};
        QTest::newRow("address of spaces is stored as typed")
            << "admin"
            << "pw"
            << "   " << m_port << "Server is successfully added"
            << QStringList{
                   QStringLiteral(R"({"ipAddress":"   ","port":"%1","userName":"admin","services":[]})").arg(m_port)};
    }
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
        QTRY_COMPARE(m_app->lastMessage(), message);
        QCOMPARE(storedRecords(), stored);
        // The form is emptied whatever the outcome, and stays open.
        for (const char *name : {"userNameEdit", "passwordEdit", "addressEdit", "portEdit"})
            QCOMPARE(field(form, name)->text(), QString());
        QCOMPARE(m_app->navigator()->top(), form);
    }

    // libssh keeps only the low 16 bits of a port: 65558 would reach port 22. Refused ports keep the form.
    void addServer_portOutOfRangeIsRefused_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("22") << "22" << true;
        QTest::newRow("65535") << "65535" << true;
        QTest::newRow("65536") << "65536" << false;
        QTest::newRow("65558") << "65558" << false;
        QTest::newRow("99999999999") << "99999999999" << false;
    }
    void addServer_portOutOfRangeIsRefused() {
        QFETCH(QString, port);
        QFETCH(bool, accepted);
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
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
        QTRY_COMPARE(m_app->lastMessage(), InputRules::portRule());
        QCOMPARE(storedRecords(), QStringList());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(field(form, names[i])->text(), typed.at(i));
    }

    // The button rests while the keyring write runs, and Enter meanwhile does nothing either.
    void addServer_twoQuickPressesStoreOnce() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        const char *names[] = {"userNameEdit", "passwordEdit", "addressEdit", "portEdit"};
        const QStringList typed{"admin", "pw", "127.0.0.9", "22"};
        for (int i = 0; i < 4; ++i)
            QTest::keyClicks(field(form, names[i]), typed.at(i));
        auto *button = form->findChild<QAbstractButton *>(QStringLiteral("addServerButton"));
        AppUnderTest::click(form, "addServerButton");
        QVERIFY(!button->isEnabled());
        QTest::keyClick(field(form, "portEdit"), Qt::Key_Return);
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(m_app->messages(), QStringList{QStringLiteral("Server is successfully added")});
        QCOMPARE(storedRecords().size(), 1);
    }

    // Enter steps through the fields and presses "Add server" only from the last one.
    void addServer_enterMovesOnUntilTheLastField() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        const char *names[] = {"userNameEdit", "passwordEdit", "addressEdit", "portEdit"};
        const QStringList typed{"admin", "pw", "127.0.0.9", "22"};
        QTRY_COMPARE(QApplication::focusWidget(), field(form, names[0]));
        for (int i = 0; i < 4; ++i) {
            QTest::keyClicks(QApplication::focusWidget(), typed.at(i));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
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
        for (const char *port : {"22", "2222"}) {
            QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
            QTest::keyClicks(field(form, "passwordEdit"), QStringLiteral("pw"));
            QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.8"));
            QTest::keyClicks(field(form, "portEdit"), QLatin1String(port));
            QTest::keyClick(field(form, "portEdit"), Qt::Key_Return); // Enter presses "Add server"
            QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
            m_app->clearMessages();
        }
        QCOMPARE(storedRecords(),
                 QStringList{R"({"ipAddress":"127.0.0.8","port":"2222","userName":"admin","services":[]})"});
    }

    void addServer_portTakesDigitsOnly() {
        QLineEdit *port = field(open<AddRemoteServer>(QStringLiteral("add remote server")), "portEdit");
        QTest::keyClicks(port, QStringLiteral("ab-"));
        QCOMPARE(port->text(), QString());
        QTest::keyClicks(port, QStringLiteral("22"));
        port->clear();
        QApplication::clipboard()->setText(QStringLiteral("1a2 b3!"));
        port->paste();
        QCOMPARE(port->text(), QStringLiteral("123"));
    }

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
        QVERIFY(password->rect().contains(eye->geometry().center()) && eye->x() > password->width() / 2);
        QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), QStringLiteral("Show password"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QVERIFY(!form->isPasswordHidden());
        QVERIFY(userName->hasFocus());
        QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), QStringLiteral("Hide password"));
        eye->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    void addServer_eyeIsDrawnAt24Pixels() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        auto *eye = form->findChild<QAbstractButton *>(QStringLiteral("passwordVisibilityButton"));
        QVERIFY(eye);
        QVERIFY2(eye->width() >= 24 && eye->height() >= 24,
                 qPrintable(QStringLiteral("the eye's button is %1 x %2").arg(eye->width()).arg(eye->height())));
        QVERIFY(field(form, "passwordEdit")->rect().contains(eye->geometry()));
        // What the button paints is the glyph as a 24 px icon draws it, not that glyph at 16 px.
        const QPixmap glyph24 =
            MaterialIcon::icon(MaterialIcon::VisibilityOff, QColor::fromRgba(Style::passwordEyeColor), 24).pixmap(24);
        QPixmap drawn(eye->size());
        drawn.fill(Qt::transparent);
        eye->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags()); // the button alone, no background
        const QRect painted = paintedArea(drawn);
        QCOMPARE(painted.size(), paintedArea(glyph24).size());
        QVERIFY(painted.width() > 16);
    }

    void addServer_homeEmptiesAddressAndPortOnly() {
        auto *form = open<AddRemoteServer>(QStringLiteral("add remote server"));
        QTest::keyClicks(field(form, "userNameEdit"), QStringLiteral("admin"));
        QTest::keyClicks(field(form, "passwordEdit"), QStringLiteral("pw"));
        QTest::keyClicks(field(form, "addressEdit"), QStringLiteral("127.0.0.9"));
        QTest::keyClicks(field(form, "portEdit"), m_port);
        AppUnderTest::click(form, "homeButton");
        QCOMPARE(m_app->navigator()->routeNames(), (QStringList{"HomePage", "add remote server", "HomePage"}));
        QCOMPARE(field(form, "addressEdit")->text(), QString());
        QCOMPARE(field(form, "userNameEdit")->text(), QStringLiteral("admin"));
        // What was typed is still held, and "Add server" stores it.
        m_app->navigator()->pop();
        AppUnderTest::click(form, "addServerButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Server is successfully added"));
        QCOMPARE(storedRecords().size(), 1);
    }

    void createService_checksInOrder_data() {
        QTest::addColumn<int>("servers");
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no server stored") << 0 << QList<int>{} << "nginx"
                                          << "Please configure at least one Server before creating service! ";
        QTest::newRow("none chosen") << 2 << QList<int>{} << "nginx"
                                     << "Please you must choose at least one server!";
        QTest::newRow("none chosen, no name") << 2 << QList<int>{} << ""
                                              << "Please you must choose at least one server!";
        QTest::newRow("checked and unchecked") << 2 << QList<int>{0, 0} << "nginx"
                                               << "Please you must choose at least one server!";
        QTest::newRow("no name") << 2 << QList<int>{1} << ""
                                 << "Service name is missing!";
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
        QTest::newRow("escaped path") << "dev-disk-by\\x2dlabel.device" << true;
    }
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
            QCOMPARE(DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList)->at(0),
                     QStringLiteral(R"({"ipAddress":"127.0.0.9","port":"%1","userName":"u","services":[%2]})")
                         .arg(m_port, QString::fromStdString(Json(name.toStdString()).dump())));
            return;
        }
        QTRY_COMPARE(m_app->lastMessage(), InputRules::serviceNameRule());
        QCOMPARE(
            storedRecords(),
            QStringList{
                QStringLiteral(R"({"ipAddress":"127.0.0.9","port":"%1","userName":"u","services":[]})").arg(m_port)});
        QCOMPARE(field(form, "serviceNameEdit")->text(), name);
    }

    void createService_addsOnceAndResets() {
        addServer(QStringLiteral("127.0.0.7"));
        addServer(QStringLiteral("127.0.0.8"), QStringLiteral("2222"));
        awaitTask(testStore().updateServiceList({QStringLiteral("127.0.0.7")}, QStringLiteral("nginx")));
        auto *form = openCreateForm();
        QCOMPARE(form->rows().at(0)->text(), QStringLiteral("{127.0.0.7: %1}").arg(m_port));
        QCOMPARE(form->rows().at(1)->text(), QStringLiteral("{127.0.0.8: 2222}"));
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
        AppUnderTest::click(form, "createButton");
        QTRY_COMPARE(m_app->lastMessage(), QStringLiteral("Please you must choose at least one server!"));
    }

    void createService_longPressOffersDeletion() {
        addServer(QStringLiteral("127.0.0.7"));
        addServer(QStringLiteral("127.0.0.8"));
        auto *form = openCreateForm();
        QCheckBox *row = form->rows().at(0);
        QTest::mouseClick(row, Qt::LeftButton);
        AppUnderTest::longPress(row);
        QVERIFY(row->isChecked()); // the long press did not toggle the row
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("deletion dialog"));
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
        addServer(QStringLiteral("127.0.0.7"));
        addServer(QStringLiteral("127.0.0.8"));
        addServer(QStringLiteral("127.0.0.9"));
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(2), Qt::LeftButton);
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        m_app->navigator()->push(QStringLiteral("add remote server"));
        QCOMPARE(form->rows().size(), 0);
        QTRY_COMPARE(form->findChildren<QCheckBox *>().size(), 0);
        awaitTask(testStore().deleteServer(QStringLiteral("127.0.0.9")));

        m_app->navigator()->pop();
        QTRY_COMPARE(form->rows().size(), 2);
        QVERIFY(form->rows().at(0)->isChecked());
        QVERIFY(!form->rows().at(1)->isChecked());
        QCOMPARE(form->chosen(), QStringList{"127.0.0.7"});
    }

    void createService_cancelAndHomeOpenFreshScreens() {
        addServer(QStringLiteral("127.0.0.7"));
        auto *form = openCreateForm();
        QTest::mouseClick(form->rows().at(0), Qt::LeftButton);
        QTest::keyClicks(field(form, "serviceNameEdit"), QStringLiteral("nginx"));
        AppUnderTest::click(form, "cancelButton");
        QCOMPARE(field(form, "serviceNameEdit")->text(), QString());
        auto *fresh = m_app->top<CreateServiceStopStarter>();
        QVERIFY(fresh && fresh != form);
        QTRY_COMPARE(fresh->rows().size(), 1);
        QVERIFY(!fresh->rows().at(0)->isChecked());
        AppUnderTest::click(fresh, "homeButton");
        QVERIFY(m_app->top<HomePage>());
        QCOMPARE(m_app->navigator()->routeNames(),
                 (QStringList{"HomePage", "CreateServiceStopStarter", "CreateServiceStopStarter", "HomePage"}));
    }
};

VELKORA_TEST_MAIN(TestForms, QApplication)
#include "tst_Forms.moc"
