// The import at fleet size. By default: reading and planning a ~/.ssh/config of 500 hosts (Host *
// defaults, half of the hosts in an Included file, every host with its key file) and an Ansible inventory
// of 500 hosts in groups, in INI and in YAML, against 300 stored servers (the median of several runs of
// each step); reading a ~/.ssh/config and an INI inventory of 20,000 hosts each, the most an import
// reads; then the import screen (real widgets, offscreen) reading, planning and showing the 500
// hosts of that ~/.ssh/config. With --import N: N of them ticked and imported through the screen into
// the keyring. With --migration N: the start-up's move of N record passwords into the keyring, for
// comparison. The screen's figures are wall times and the user-interface thread's longest stall. Prints
// figures only; run it with a keyring of its own (bench/import.sh).
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "ProcessFigures.h"
#include "RunUntil.h"
#include "SshKeygen.h"
#include "StallMeter.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestStore.h"
#include "app/MyApp.h"
#include "fleet/ImportRowsModel.h"
#include "fleet/ServiceListModel.h"
#include "inventory/AnsibleInventoryReader.h"
#include "inventory/ImportPlan.h"
#include "inventory/InventoryLimits.h"
#include "inventory/SshConfigReader.h"
#include "screens/home/HomePage.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/import/ImportServers.h"
#include "store/DataBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using namespace ProcessFigures;

constexpr int kHosts = 500;
constexpr int kStored = 300;
constexpr int kRuns = 9;
constexpr int kScreenRuns = 3;

QString address(int index) {
    return QStringLiteral("127.0.%1.%2").arg(1 + index / 250).arg(index % 250 + 1);
}

void write(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every host has a key file of its own, all copies of one key: the import screen reads each as the
// add-server form does.
QByteArray sshConfig(int from, int to, const QString &home, const QByteArray &privateKey) {
    QByteArray text;
    for (int i = from; i < to; ++i) {
        write(home + QStringLiteral("/.ssh/keys/host%1").arg(i), privateKey);
        text += QStringLiteral("Host host%1\n    HostName %2\n    Port %3\n    IdentityFile ~/.ssh/keys/host%1\n\n")
                    .arg(i)
                    .arg(address(i))
                    .arg(2200 + i % 50)
                    .toUtf8();
    }
    return text;
}

QByteArray iniInventory() {
    QByteArray text;
    for (int group = 0; group < 10; ++group) {
        text += QStringLiteral("[group%1]\n").arg(group).toUtf8();
        for (int i = group; i < kHosts; i += 10)
            text += QStringLiteral("node%1 ansible_host=%2 ansible_port=%3\n")
                        .arg(i)
                        .arg(address(i))
                        .arg(2200 + i % 50)
                        .toUtf8();
        text += QStringLiteral("[group%1:vars]\nansible_user=user%1\n").arg(group).toUtf8();
    }
    text += "[fleet:children]\n";
    for (int group = 0; group < 10; ++group)
        text += QStringLiteral("group%1\n").arg(group).toUtf8();
    text += "[all:vars]\nansible_ssh_private_key_file=~/.ssh/keys/host0\n";
    return text;
}

QByteArray yamlInventory() {
    QByteArray text = "all:\n  vars:\n    ansible_ssh_private_key_file: ~/.ssh/keys/host0\n  children:\n    fleet:\n"
                      "      children:\n";
    for (int group = 0; group < 10; ++group) {
        text +=
            QStringLiteral("        group%1:\n          vars:\n            ansible_user: user%1\n          hosts:\n")
                .arg(group)
                .toUtf8();
        for (int i = group; i < kHosts; i += 10)
            text +=
                QStringLiteral("            node%1:\n              ansible_host: %2\n              ansible_port: %3\n")
                    .arg(i)
                    .arg(address(i))
                    .arg(2200 + i % 50)
                    .toUtf8();
    }
    return text;
}

// Median milliseconds of the step over kRuns runs.
double medianMs(const std::function<void()> &step) {
    QList<double> times;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// The ~/.ssh/config of kHosts hosts, half of them in an Included file.
void writeSshConfig(const QString &home) {
    const QTemporaryDir keys;
    const QString key = keys.filePath(QStringLiteral("key"));
    SshKeygen::generate(QStringLiteral("ed25519"), key);
    const QByteArray privateKey = readTextFile(key);
    write(home + QStringLiteral("/.ssh/config"), "Include fleet.d/*.conf\n\n" +
                                                     sshConfig(0, kHosts / 2, home, privateKey) +
                                                     "Host *\n    User deploy\n    IdentitiesOnly yes\n");
    write(home + QStringLiteral("/.ssh/fleet.d/rest.conf"), sshConfig(kHosts / 2, kHosts, home, privateKey));
}

// The record text of the n-th stored server, as the store writes a password server.
QString recordText(int index) {
    return QStringLiteral(R"({"ipAddress":"%1","port":"22","userName":"deploy","services":[]})").arg(address(index));
}

void readAndPlan(const QString &home) {
    const LocalAccount account = LocalAccount::current();
    write(home + QStringLiteral("/inventory/hosts.ini"), iniInventory());
    write(home + QStringLiteral("/inventory/hosts.yml"), yamlInventory());

    QList<KnownServer> stored;
    for (int i = 0; i < kStored; ++i)
        stored.append(
            {address(i * 2), QStringLiteral("22"), QStringLiteral("deploy"), LoginMethod::password(), {}, {}, {}});

    HostsRead config;
    HostsRead ini;
    HostsRead yaml;
    QList<PlannedRow> plan;
    const double configMs =
        medianMs([&] { config = SshConfigReader::read(SshConfigReader::defaultPath(account), account); });
    const double iniMs =
        medianMs([&] { ini = AnsibleInventoryReader::read(home + QStringLiteral("/inventory/hosts.ini"), account); });
    const double yamlMs =
        medianMs([&] { yaml = AnsibleInventoryReader::read(home + QStringLiteral("/inventory/hosts.yml"), account); });
    const double planMs = medianMs([&] { plan = planImport(config.hosts + ini.hosts, stored); });

    std::printf("import reading and planning, median of %d runs\n", kRuns);
    std::printf("%-34s %6s %8s %9s\n", "step", "hosts", "problems", "ms");
    std::printf("%-34s %6lld %8lld %9.2f\n", "~/.ssh/config + Include", qlonglong(config.hosts.size()),
                qlonglong(config.problems.size()), configMs);
    std::printf("%-34s %6lld %8lld %9.2f\n", "Ansible INI inventory", qlonglong(ini.hosts.size()),
                qlonglong(ini.problems.size()), iniMs);
    std::printf("%-34s %6lld %8lld %9.2f\n", "Ansible YAML inventory", qlonglong(yaml.hosts.size()),
                qlonglong(yaml.problems.size()), yamlMs);
    std::printf("%-34s %6lld %8s %9.2f\n", "plan of both against 300 stored", qlonglong(plan.size()), "-", planMs);
}

// As many hosts as one import reads: a configuration of Host blocks under Host * defaults, and an
// inventory of ranges in groups below a chain of groups.
void readAtTheHostLimit(const QString &home) {
    const LocalAccount account = LocalAccount::current();
    const QString config = home + QStringLiteral("/limit/config");
    const QString inventory = home + QStringLiteral("/limit/hosts.ini");
    QByteArray configText;
    for (int i = 0; i < InventoryLimits::kMaxHosts; ++i)
        configText += QStringLiteral("Host host%1\n    HostName %2\n    Port %3\n")
                          .arg(i)
                          .arg(address(i))
                          .arg(2200 + i % 50)
                          .toUtf8();
    write(config, configText + "Host *\n    User deploy\n");
    QByteArray inventoryText;
    for (int group = 0; group < 20; ++group)
        inventoryText += QStringLiteral("[group%1]\nnode%1-[1:1000]\n[chain%2:children]\ngroup%1\n")
                             .arg(group)
                             .arg(group == 0 ? 0 : group - 1)
                             .toUtf8();
    for (int link = 0; link < 50; ++link)
        inventoryText += QStringLiteral("[chain%1:children]\nchain%2\n").arg(link + 1).arg(link).toUtf8();
    write(inventory, inventoryText);

    HostsRead configRead;
    HostsRead inventoryRead;
    const double configMs = medianMs([&] { configRead = SshConfigReader::read(config, account); });
    const double inventoryMs = medianMs([&] { inventoryRead = AnsibleInventoryReader::read(inventory, account); });
    std::printf("%-34s %6lld %8lld %9.2f\n", "~/.ssh/config at the host limit", qlonglong(configRead.hosts.size()),
                qlonglong(configRead.problems.size()), configMs);
    std::printf("%-34s %6lld %8lld %9.2f\n", "Ansible INI at the host limit", qlonglong(inventoryRead.hosts.size()),
                qlonglong(inventoryRead.problems.size()), inventoryMs);
}

// The real window with its home screen's survey over, or null.
std::unique_ptr<MyApp> openWindow() {
    auto window = std::make_unique<MyApp>(testStore());
    window->show();
    ServiceListModel *home = qobject_cast<HomePage *>(window->navigator()->top())->serviceList()->model();
    if (!runUntil([home] { return !home->isSurveying(); }, std::chrono::minutes(2)))
        return nullptr;
    while (window->navigator()->routes().size() > 1) // the dialogs of the servers it could not reach
        window->navigator()->pop();
    return window;
}

// The import screen opened over kStored stored servers (half of the hosts, every other one): from its
// creation until its rows are read, planned and painted.
int screenBench() {
    QStringList records;
    for (int i = 0; i < kStored; ++i)
        records.append(recordText(i * 2));
    DataBaseTestAccess::prefs(testStore()).setStringList(DataBase::appServersList, records);
    std::printf("import screen: ~/.ssh/config of %d hosts against %d stored servers, offscreen\n", kHosts, kStored);
    QList<double> walls;
    StallMeter::Figures worst;
    for (int run = 1; run <= kScreenRuns; ++run) {
        const std::unique_ptr<MyApp> window = openWindow();
        if (!window)
            return 2;
        StallMeter stalls;
        QElapsedTimer wall;
        stalls.start();
        wall.start();
        auto *screen = qobject_cast<ImportServers *>(window->navigator()->push(QStringLiteral("import servers")));
        runUntil([screen] { return !screen->isReading(); }, std::chrono::minutes(1));
        window->repaint();
        walls.append(double(wall.nsecsElapsed()) / 1e6);
        const StallMeter::Figures stall = stalls.stop();
        worst.longestStallMs = std::max(worst.longestStallMs, stall.longestStallMs);
        worst.longestBusyMs = std::max(worst.longestBusyMs, stall.longestBusyMs);
        std::printf("run %d: %d rows read, planned and painted in %.1f ms; longest event-loop stall %.2f ms, longest "
                    "UI-thread work between two ticks %.2f ms\n",
                    run, screen->rows()->rowCount(), walls.last(), stall.longestStallMs, stall.longestBusyMs);
    }
    std::printf("RESULT screen_ms=%.1f stall_ms=%.2f busy_ms=%.2f\n", median(walls), worst.longestStallMs,
                worst.longestBusyMs);
    return 0;
}

// The first `count` hosts of ~/.ssh/config ticked and imported through the screen into an empty store:
// every one a key login, so each gets the one sudo password typed.
int importBench(int count) {
    std::unique_ptr<MyApp> window = openWindow();
    if (!window)
        return 2;
    auto *screen = qobject_cast<ImportServers *>(window->navigator()->push(QStringLiteral("import servers")));
    runUntil([screen] { return !screen->isReading(); }, std::chrono::minutes(1));
    ImportRowsModel *rows = screen->rows();
    screen->findChild<QAbstractButton *>(QStringLiteral("untickAllButton"))->click();
    for (int row = 0; row < std::min(count, rows->rowCount()); ++row)
        rows->setData(rows->index(row, ImportRowsModel::HostColumn), Qt::Checked, Qt::CheckStateRole);
    screen->findChild<QLineEdit *>(QStringLiteral("sudoPasswordEdit"))->setText(QStringLiteral("sudo password"));
    std::printf("import of %lld servers through the screen into an empty keyring\n",
                qlonglong(rows->tickedRows().size()));
    StallMeter stalls;
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    stalls.start();
    wall.start();
    screen->findChild<QAbstractButton *>(QStringLiteral("importButton"))->click();
    runUntil([screen] { return !screen->isImporting(); }, std::chrono::minutes(30));
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const StallMeter::Figures stall = stalls.stop();
    std::printf("%s\n", qPrintable(screen->findChild<QLabel *>(QStringLiteral("importOutcomeLabel"))->text()));
    std::printf("RESULT import_s=%.2f cpu_s=%.2f stall_ms=%.2f busy_ms=%.2f\n", seconds, cpuSeconds() - cpuBefore,
                stall.longestStallMs, stall.longestBusyMs);
    return 0;
}

// The start-up's move of `count` record passwords into an empty keyring, as a store opened over an older
// preferences file does it (the window shows only after it).
int migrationBench(int count) {
    const QTemporaryDir directory;
    QStringList records;
    for (int i = 0; i < count; ++i)
        records.append(recordText(i).chopped(1) + QStringLiteral(R"(,"password":"sudo password"})"));
    write(directory.path() + QStringLiteral("/preferences.json"), preferencesFile(records));
    DataBase store(directory.path());
    StallMeter stalls;
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    stalls.start();
    wall.start();
    awaitTask(store.init(), std::chrono::minutes(30));
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const StallMeter::Figures stall = stalls.stop();
    std::printf("start-up migration of %d record passwords into an empty keyring%s\n", count,
                qPrintable(store.passwordMigrationProblem().isEmpty()
                               ? QString()
                               : QStringLiteral(": ") + store.passwordMigrationProblem()));
    std::printf("RESULT migration_s=%.2f cpu_s=%.2f stall_ms=%.2f busy_ms=%.2f\n", seconds, cpuSeconds() - cpuBefore,
                stall.longestStallMs, stall.longestBusyMs);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    TestHome::prepare();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Prints the figures of an import at fleet size."));
    options.addHelpOption();
    options.addOption({QStringLiteral("import"),
                       QStringLiteral("Instead: import N of the hosts through the screen into the keyring."),
                       QStringLiteral("N")});
    options.addOption({QStringLiteral("migration"),
                       QStringLiteral("Instead: move N record passwords into the keyring, as the start-up does."),
                       QStringLiteral("N")});
    options.process(app);
    const QString home = TestHome::path();
    writeSshConfig(home);
    awaitTask(testStore().init());
    if (options.isSet(QStringLiteral("import")))
        return importBench(std::clamp(options.value(QStringLiteral("import")).toInt(), 1, kHosts));
    if (options.isSet(QStringLiteral("migration")))
        return migrationBench(std::clamp(options.value(QStringLiteral("migration")).toInt(), 1, 5000));
    readAndPlan(home);
    readAtTheHostLimit(home);
    return screenBench();
}
