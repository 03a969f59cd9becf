// Surveys N servers (300 by default) reached directly, then the same servers behind one jump host, and
// prints each survey's wall time and the logins the jump host saw (one for the whole survey). The
// servers are SSH test hosts on loopback, 16 addresses each (sshd listens on 16 at the most). Prints
// figures only.
#include "AwaitTask.h"
#include "SshTestHost.h"
#include "TestStore.h"
#include "remote/CheckServicesState.h"
#include "store/DataBase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kAddressesPerHost = 16;
const QString kJumpAddress = QStringLiteral("127.0.0.5");

// One survey of every stored server: its wall time, and how many servers came out online.
std::pair<double, int> survey() {
    QElapsedTimer wall;
    wall.start();
    CheckServicesState checker(testStore());
    const QList<ServerStatus> snapshot =
        awaitTask(checker.serversChecker([](const ServerErrorReport &) {}), std::chrono::minutes(10));
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    int online = 0;
    for (const ServerStatus &server : snapshot)
        online += server.state == ServerState::Online && !server.services.isEmpty() ? 1 : 0;
    return {seconds, online};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Surveys servers directly and through one jump host."));
    options.addHelpOption();
    options.addOption({QStringLiteral("servers"), QStringLiteral("How many servers (default 300)."),
                       QStringLiteral("N"), QStringLiteral("300")});
    options.process(app);
    const int servers = std::max(1, options.value(QStringLiteral("servers")).toInt());
    if (QString why = SshTestHost::whyUnavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(why));
        return 2;
    }
    SshTestHost jump({kJumpAddress});
    jump.setUnguarded(true); // its sessions connect to the servers, on loopback as well
    std::vector<std::unique_ptr<SshTestHost>> hosts;
    QList<std::pair<QString, int>> targets;
    for (int first = 0; first < servers; first += kAddressesPerHost) {
        QStringList addresses;
        for (int i = first; i < std::min(servers, first + kAddressesPerHost); ++i)
            addresses.append(QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(i % 250 + 1));
        hosts.push_back(std::make_unique<SshTestHost>(addresses));
        for (const QString &address : addresses)
            targets.append({address, 0});
    }
    for (SshTestHost *host : [&] {
             std::vector<SshTestHost *> all{&jump};
             for (const auto &target : hosts)
                 all.push_back(target.get());
             return all;
         }()) {
        if (QString error = host->start(); !error.isEmpty()) {
            std::fprintf(stderr, "cannot start a test host: %s\n", qPrintable(error));
            return 2;
        }
        host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
    }
    for (qsizetype i = 0; i < targets.size(); ++i)
        targets[i].second = hosts.at(size_t(i / kAddressesPerHost))->port();

    DataBase &db = testStore();
    awaitTask(db.init());
    awaitTask(
        db.updateServerList(kJumpAddress, QString::number(jump.port()), SshTestHost::kUser, SshTestHost::kPassword));
    for (const auto &[address, port] : std::as_const(targets)) {
        awaitTask(db.updateServerList(address, QString::number(port), SshTestHost::kUser, SshTestHost::kPassword));
        awaitTask(db.updateServiceList({address}, QStringLiteral("web")));
    }
    std::printf("servers=%d\n", servers);
    // The first survey records every host key, so that both measured ones find them known.
    survey();
    const auto [directSeconds, directOnline] = survey();
    std::printf("direct: wall=%.2fs online=%d\n", directSeconds, directOnline);

    for (const auto &[address, port] : std::as_const(targets))
        db.setJumpHost(address, kJumpAddress);
    const qsizetype logBefore = jump.log().size();
    const auto [jumpSeconds, jumpOnline] = survey();
    const int logins = int(jump.log().mid(logBefore).count(QStringLiteral("Accepted password for ")));
    std::printf("through %s: wall=%.2fs online=%d logins at the jump host=%d\n", qPrintable(kJumpAddress), jumpSeconds,
                jumpOnline, logins);
    return 0;
}
