// Takes the README's screenshots from the real window: the home screen after a real survey of the SSH
// test host, the watch following a stopped service and its history, the open menu, both forms, the import
// screen, the review of a server's changed host key, and a fleet's problems filtered, chosen and
// restarted. Run through tools/screenshots.sh (Xvfb, keyring).
#include "AwaitTask.h"
#include "HomeFiles.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "TestHome.h"
#include "TestStore.h"
#include "app/AppRoutes.h"
#include "app/MyApp.h"
#include "fleet/BulkAction.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListModel.h"
#include "remote/ServiceWatch.h"
#include "screens/home/CircularMenu.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/import/ImportServers.h"
#include "screens/servers/CreateServiceStopStarter.h"
#include "screens/servers/UnitChooser.h"
#include "screens/tile/ServiceTile.h"
#include "store/DataBase.h"
#include "ui/FilledButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTest>
#include <cstdio>

static void save(MyApp &window, const QString &path) {
    QTest::qWait(1000); // let animations settle
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (!shot.save(path))
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Starts a test host with the units every screenshot shows; false, said on stderr, when it cannot start.
static bool startHost(SshTestHost &host) {
    if (QString error = host.start(); !error.isEmpty()) {
        std::fprintf(stderr, "cannot start a test host: %s\n", qPrintable(error));
        return false;
    }
    host.setUnit(QStringLiteral("nginx"), QStringLiteral("active"));
    host.setUnit(QStringLiteral("postgresql"), QStringLiteral("inactive"));
    host.setUnit(QStringLiteral("cron"), QStringLiteral("active"));
    host.setUnit(QStringLiteral("worker"), QStringLiteral("failed"));
    host.setUnit(QStringLiteral("redis"), {});
    return true;
}

int main(int argc, char **argv) {
    TestHome::prepare();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    SshTestHost host({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    if (!startHost(host))
        return 2;
    DataBase &db = testStore();
    awaitTask(db.init());
    const QString port = QString::number(host.port());
    const struct {
        const char *address, *password;
        QStringList services;
    } servers[] = {
        {"127.0.0.1", nullptr, {"nginx", "redis"}},
        {"127.0.0.2", "an outdated password", {"backup", "cron"}},
        {"127.0.0.3", nullptr, {"postgresql", "cron"}},
    };
    for (const auto &server : servers) {
        const QString address = QLatin1String(server.address);
        awaitTask(db.updateServerList(address, port, SshTestHost::kUser,
                                      server.password ? QLatin1String(server.password) : SshTestHost::kPassword));
        for (const QString &service : server.services)
            awaitTask(db.updateServiceList({address}, service));
    }

    MyApp window(testStore());
    window.resize(600, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    ServiceListTitle *list = qobject_cast<HomePage *>(window.navigator()->top())->serviceList();
    if (!QTest::qWaitFor([list] { return !list->model()->isSurveying(); }, 30000))
        return 2;
    save(window, out + QStringLiteral("/home-error-dialog.png"));
    window.navigator()->pop(); // the error dialog of the unreachable server
    save(window, out + QStringLiteral("/home.png"));

    list->openDetails(QStringLiteral("127.0.0.1"), QStringLiteral("nginx"));
    if (window.navigator()->routeNames().constLast() != QLatin1String("service details"))
        return 2;
    save(window, out + QStringLiteral("/service-details.png"));
    window.navigator()->pop();

    // Keeping watch: nginx stops on its server, and its tile follows by itself; then the history.
    auto *home = qobject_cast<HomePage *>(window.navigator()->top());
    home->findChild<QAbstractButton *>(QStringLiteral("watchButton"))->click();
    const ServiceWatch &watch = window.fleetWatch()->watch();
    if (!QTest::qWaitFor([&watch] { return watch.isConnected(QStringLiteral("127.0.0.1")); }, 30000))
        return 2;
    host.setUnit(QStringLiteral("nginx"), QStringLiteral("inactive"));
    if (!QTest::qWaitFor([list] { return list->tile(0, 0)->actionButton()->text() == QLatin1String("   _Start_   "); },
                         30000))
        return 2;
    save(window, out + QStringLiteral("/home-watch.png"));
    home->findChild<QAbstractButton *>(QStringLiteral("watchHistoryButton"))->click();
    save(window, out + QStringLiteral("/change-history.png"));
    window.navigator()->pop();
    home->findChild<QAbstractButton *>(QStringLiteral("watchButton"))->click();
    host.setUnit(QStringLiteral("nginx"), QStringLiteral("active"));

    home->menuKey()->currentState()->open();
    save(window, out + QStringLiteral("/home-menu.png"));

    window.navigator()->push(QStringLiteral("add remote server"));
    QTest::keyClicks(window.navigator()->top()->findChild<QLineEdit *>(QStringLiteral("userNameEdit")),
                     QStringLiteral("admin"));
    save(window, out + QStringLiteral("/add-server.png"));

    // The import screen over a ~/.ssh/config of a small fleet: new hosts, a stored server whose login
    // would change, a jump host and a line that cannot be read.
    writeHomeFiles({{".ssh/config", "Include conf.d/*.conf\n"
                                    "Host web1\n    HostName 127.0.2.1\n"
                                    "Host web2\n    HostName 127.0.2.2\n"
                                    "Host db1\n    HostName 127.0.2.3\n    Port 2222\n    User postgres\n"
                                    "Host old\n    HostName 127.0.0.3\n    Port " +
                                        port.toUtf8() +
                                        "\n    User velkora-test\n"
                                        "Host inner\n    HostName 127.0.2.9\n    ProxyJump web1\n"
                                        "Host *\n    User deploy\n    IdentityFile ~/.ssh/keys/fleet\n"
                                        "    Port \"22\n"},
                    {".ssh/conf.d/backup.conf", "Host backup\n    HostName 127.0.2.4\n"}});
    QDir().mkpath(TestHome::path() + QStringLiteral("/.ssh/keys"));
    SshKeygen::generate(QStringLiteral("ed25519"), TestHome::path() + QStringLiteral("/.ssh/keys/fleet"));
    window.navigator()->top()->findChild<QAbstractButton *>(QStringLiteral("importServersButton"))->click();
    auto *import = qobject_cast<ImportServers *>(window.navigator()->top());
    if (!import || !QTest::qWaitFor([import] { return !import->isReading(); }, 10000))
        return 2;
    save(window, out + QStringLiteral("/import-servers.png"));
    window.navigator()->pop();
    window.navigator()->push(QStringLiteral("CreateServiceStopStarter"));
    QTest::qWait(300);
    save(window, out + QStringLiteral("/create-service.png"));
    // Every server ticked, their units to choose from; the one with the outdated password is said.
    auto *form = qobject_cast<CreateServiceStopStarter *>(window.navigator()->top());
    if (!form || !QTest::qWaitFor([form] { return form->isLoaded(); }, 10000))
        return 2;
    for (QCheckBox *row : form->rows())
        row->click();
    form->findChild<QAbstractButton *>(QStringLiteral("chooseUnitsButton"))->click();
    UnitChooser *chooser = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                chooser = window.navigator()->top()->findChild<UnitChooser *>();
                return chooser && chooser->isRead();
            },
            30000))
        return 2;
    QAbstractItemModel *units = chooser->findChild<QListView *>(QStringLiteral("unitList"))->model();
    for (int row = 0; row < units->rowCount(); ++row) {
        if (units->index(row, 0).data().toString().startsWith(QLatin1String("nginx.service")))
            units->setData(units->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    QTest::qWait(300);
    save(window, out + QStringLiteral("/create-service-units.png"));
    chooser->findChild<QAbstractButton *>(QStringLiteral("cancelButton"))->click();

    // The servers are reinstalled: a new host key, refused by the next survey, and its review.
    if (QString error = host.replaceHostKey(); !error.isEmpty()) {
        std::fprintf(stderr, "cannot change the host key: %s\n", qPrintable(error));
        return 2;
    }
    list = qobject_cast<HomePage *>(window.navigator()->push(QStringLiteral("HomePage")))->serviceList();
    if (!QTest::qWaitFor([list] { return !list->model()->isSurveying(); }, 30000))
        return 2;
    const QString title = QStringLiteral("error : 127.0.0.1  : ") + port;
    for (QWidget *route : window.navigator()->routes()) {
        auto *label = route ? route->findChild<QLabel *>(QStringLiteral("serverErrorTitleLabel")) : nullptr;
        if (label && label->text() == title)
            route->findChild<QAbstractButton *>(QStringLiteral("reviewKeyButton"))->click();
    }
    if (window.navigator()->routeNames().constLast() != QLatin1String("host key review"))
        return 2;
    QTest::keyClicks(window.navigator()->top()->findChild<QLineEdit *>(QStringLiteral("addressConfirmEdit")),
                     QStringLiteral("127.0.0."));
    save(window, out + QStringLiteral("/host-key-review.png"));

    // A fleet: 300 more servers of five services, 16 of them on a second host and the rest at its port on
    // addresses where nothing listens, as when part of a VPN is down; every error dialog closed at once.
    QStringList fleetHostAddresses;
    for (int i = 0; i < 16; ++i)
        fleetHostAddresses.append(QStringLiteral("127.0.1.%1").arg(2 * i + 1));
    SshTestHost fleetHost(fleetHostAddresses);
    if (!startHost(fleetHost))
        return 2;
    const QString fleetPort = QString::number(fleetHost.port());
    for (int i = 0; i < 300; ++i) {
        const QString address = QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(i % 250 + 1);
        awaitTask(db.updateServerList(address, fleetPort, SshTestHost::kUser, SshTestHost::kPassword));
        for (const char *service : {"nginx", "postgresql", "cron", "worker", "redis"})
            awaitTask(db.updateServiceList({address}, QLatin1String(service)));
    }
    while (window.navigator()->routes().size() > 1)
        window.navigator()->pop();
    list = qobject_cast<HomePage *>(window.navigator()->replace(QStringLiteral("HomePage")))->serviceList();
    if (!QTest::qWaitFor([list] { return !list->model()->isSurveying(); }, 60000))
        return 2;
    if (auto *closeAll = window.navigator()->top()->findChild<QAbstractButton *>(QStringLiteral("closeAllButton")))
        closeAll->click();
    list->header(3); // the fleet's first servers: reachable and not, by turns
    save(window, out + QStringLiteral("/home-300-servers.png"));

    // Its failed workers: problems only, a search, every one shown chosen, and a restart of them all.
    home = qobject_cast<HomePage *>(window.navigator()->top());
    home->findChild<QAbstractButton *>(QStringLiteral("problemsOnlyButton"))->click();
    QTest::keyClicks(home->findChild<QLineEdit *>(QStringLiteral("searchLineEdit")), QStringLiteral("worker"));
    home->findChild<QAbstractButton *>(QStringLiteral("selectAllShownButton"))->click();
    save(window, out + QStringLiteral("/home-fleet-problems.png"));
    home->findChild<QAbstractButton *>(QStringLiteral("bulkRestartButton"))->click();
    save(window, out + QStringLiteral("/home-fleet-confirmation.png"));
    window.navigator()->top()->findChild<QAbstractButton *>(QStringLiteral("confirmBulkButton"))->click();
    if (!QTest::qWaitFor([home] { return !home->bulkAction()->isRunning(); }, 120000))
        return 2;
    save(window, out + QStringLiteral("/home-fleet-results.png"));
    return 0;
}
