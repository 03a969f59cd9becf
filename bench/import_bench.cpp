// The import's reading and planning at fleet size: a ~/.ssh/config of 500 hosts (Host * defaults, half
// of the hosts in an Included file, every host with its key file) and an Ansible inventory of 500 hosts
// in groups, in INI and in YAML, planned against 300 stored servers. Prints the median of several runs
// of each step; nothing passes or fails on time.
#include "TestHome.h"
#include "inventory/AnsibleInventoryReader.h"
#include "inventory/ImportPlan.h"
#include "inventory/SshConfigReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kHosts = 500;
constexpr int kStored = 300;
constexpr int kRuns = 9;

QString address(int index) {
    return QStringLiteral("127.0.%1.%2").arg(1 + index / 250).arg(index % 250 + 1);
}

void write(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray sshConfig(int from, int to, const QString &home) {
    QByteArray text;
    for (int i = from; i < to; ++i) {
        write(home + QStringLiteral("/.ssh/keys/host%1").arg(i), "key");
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
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv) {
    TestHome::prepare();
    QCoreApplication app(argc, argv);
    const LocalAccount account = LocalAccount::current();
    const QString home = TestHome::path();
    write(home + QStringLiteral("/.ssh/config"), "Include fleet.d/*.conf\n\n" + sshConfig(0, kHosts / 2, home) +
                                                     "Host *\n    User deploy\n    IdentitiesOnly yes\n");
    write(home + QStringLiteral("/.ssh/fleet.d/rest.conf"), sshConfig(kHosts / 2, kHosts, home));
    write(home + QStringLiteral("/inventory/hosts.ini"), iniInventory());
    write(home + QStringLiteral("/inventory/hosts.yml"), yamlInventory());

    QList<KnownServer> stored;
    for (int i = 0; i < kStored; ++i)
        stored.append({address(i * 2), QStringLiteral("22"), QStringLiteral("deploy"), QString()});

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
    return 0;
}
