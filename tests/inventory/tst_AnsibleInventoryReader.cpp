#include "HostRows.h"
#include "SshView.h"
#include "TestMain.h"
#include "inventory/AnsibleInventoryReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtConcurrent>
#include <sys/stat.h>

namespace {

// One fleet in both forms: a host outside any group, groups with children, group and "all" variables,
// ranges, a host port and key, the older ansible_ssh_* names.
const QByteArray kFleetIni = "# the fleet\n"
                             "127.0.0.10 ansible_user=solo\n"
                             "\n"
                             "[web]\n"
                             "127.0.0.[11:13]\n"
                             "web-[a:b] ansible_host=127.0.0.20\n"
                             "\n"
                             "[db]\n"
                             "db1 ansible_host=127.0.0.21 ansible_port=2221 ansible_ssh_private_key_file=~/.ssh/id_db\n"
                             "db2 ansible_ssh_host=127.0.0.22 ansible_ssh_user=legacy ansible_ssh_port=2222\n"
                             "\n"
                             "[prod:children]\n"
                             "web\n"
                             "db\n"
                             "\n"
                             "[web:vars]\n"
                             "ansible_user=webuser\n"
                             "ansible_port=2200\n"
                             "\n"
                             "[prod:vars]\n"
                             "ansible_user = produser\n"
                             "ansible_port=\"2100\"\n"
                             "\n"
                             "[all:vars]\n"
                             "ansible_user=everyone\n";

const QByteArray kFleetYaml = "all:\n"
                              "  hosts:\n"
                              "    127.0.0.10:\n"
                              "      ansible_user: solo\n"
                              "  vars:\n"
                              "    ansible_user: everyone\n"
                              "  children:\n"
                              "    prod:\n"
                              "      vars:\n"
                              "        ansible_user: produser\n"
                              "        ansible_port: 2100\n"
                              "      children:\n"
                              "        web:\n"
                              "          hosts:\n"
                              "            127.0.0.[11:13]:\n"
                              "            web-[a:b]:\n"
                              "              ansible_host: 127.0.0.20\n"
                              "          vars:\n"
                              "            ansible_user: webuser\n"
                              "            ansible_port: 2200\n"
                              "        db:\n"
                              "          hosts:\n"
                              "            db1:\n"
                              "              ansible_host: 127.0.0.21\n"
                              "              ansible_port: 2221\n"
                              "              ansible_ssh_private_key_file: ~/.ssh/id_db\n"
                              "            db2:\n"
                              "              ansible_ssh_host: 127.0.0.22\n"
                              "              ansible_ssh_user: legacy\n"
                              "              ansible_ssh_port: 2222\n";

const QStringList kFleetRows{"127.0.0.10 127.0.0.10:22 solo agent",
                             "127.0.0.11 127.0.0.11:2200 webuser agent [prod,web]",
                             "127.0.0.12 127.0.0.12:2200 webuser agent [prod,web]",
                             "127.0.0.13 127.0.0.13:2200 webuser agent [prod,web]",
                             "web-a 127.0.0.20:2200 webuser agent [prod,web]",
                             "web-b 127.0.0.20:2200 webuser agent [prod,web]",
                             "db1 127.0.0.21:2221 produser key ~/.ssh/id_db [prod,db]",
                             "db2 127.0.0.22:2222 legacy agent [prod,db]"};

// One address in two groups of equal depth that disagree on the user. It must come out as a single
// host that belongs to both.
const QByteArray kSiblings = "[alpha]\n127.0.0.30\n[beta]\n127.0.0.30\n"
                             "[alpha:vars]\nansible_user=from-alpha\n[beta:vars]\nansible_user=from-beta\n";

// Groups in levels, every group of a level a child of every group of the level above, one host at
// the bottom: the paths from the top double with each level.
QByteArray diamond(int levels, int width) {
    QByteArray text;
    for (int level = 0; level + 1 < levels; ++level)
        for (int group = 0; group < width; ++group) {
            text += QStringLiteral("[l%1g%2:children]\n").arg(level).arg(group).toUtf8();
            for (int child = 0; child < width; ++child)
                text += QStringLiteral("l%1g%2\n").arg(level + 1).arg(child).toUtf8();
        }
    return text + QStringLiteral("[l%1g0]\n127.0.0.1\n").arg(levels - 1).toUtf8();
}

// g0 above g1 above g2 ..., written from the top down or from the bottom up.
QByteArray chain(int groups, bool fromTheTop) {
    QByteArray text;
    for (int i = 0; i + 1 < groups; ++i) {
        const int parent = fromTheTop ? i : groups - 2 - i;
        text += QStringLiteral("[g%1:children]\ng%2\n").arg(parent).arg(parent + 1).toUtf8();
    }
    return text;
}

QString tooDeep(int line, int parent) {
    return QStringLiteral("~/inventory/hosts.ini line %1: The group g%2 below g%3 would make a chain of more than "
                          "100 groups below all; left out.")
        .arg(line)
        .arg(parent + 1)
        .arg(parent);
}

// Each level's groups are aliases of the level below, ten times over: a few hundred bytes that stand
// for 10^5 blocks of 10,000 hosts each.
QByteArray aliasBomb() {
    QByteArray text = "all:\n  children:\n    g0: &a0\n      hosts:\n        h[1:10000]:\n";
    for (int level = 1; level <= 5; ++level) {
        text += QStringLiteral("    g%1: &a%1\n      children:\n").arg(level).toUtf8();
        for (int copy = 0; copy < 10; ++copy)
            text += QStringLiteral("        l%1c%2: *a%3\n").arg(level).arg(copy).arg(level - 1).toUtf8();
    }
    return text;
}

QString entriesProblem(const QString &where) {
    return where + QStringLiteral(": Hosts are named more than 200000 times (once for each line or block naming "
                                  "one); the rest are not read.");
}

} // namespace

class TestAnsibleInventoryReader : public QObject {
    Q_OBJECT

private slots:
    void read_appliesVariablesAsAnsible_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("problems");

        QTest::newRow("INI") << "hosts.ini" << kFleetIni << kFleetRows << QStringList{};
        QTest::newRow("YAML") << "hosts.yml" << kFleetYaml << kFleetRows << QStringList{};
        QTest::newRow("INI without an extension") << "hosts" << kFleetIni << kFleetRows << QStringList{};
        QTest::newRow("YAML without an extension") << "hosts" << kFleetYaml << kFleetRows << QStringList{};
        QTest::newRow("sibling groups: the later name wins")
            << "hosts.ini" << kSiblings << QStringList{"127.0.0.30 127.0.0.30:22 from-beta agent [alpha,beta]"}
            << QStringList{};
        QTest::newRow("sibling groups: a higher ansible_group_priority wins")
            << "hosts.ini" << kSiblings + "[alpha:vars]\nansible_group_priority=10\n"
            << QStringList{"127.0.0.30 127.0.0.30:22 from-alpha agent [beta,alpha]"} << QStringList{};
        QTest::newRow("host:port, [IPv6]:port, a password login, padded and stepped ranges")
            << "hosts.ini"
            << QByteArray("127.0.0.31:2231\n[::1]:2232 ansible_password=secret\n"
                          "h[08:10:2] ansible_host=127.0.0.33\n")
            << QStringList{"127.0.0.31 127.0.0.31:2231 (me) agent", "::1 ::1:2232 (me) password",
                           "h08 127.0.0.33:22 (me) agent", "h10 127.0.0.33:22 (me) agent"}
            << QStringList{};

        // ssh sent through a jump host by its arguments is not taken for a direct way.
        QTest::newRow("ssh arguments that name a jump host")
            << "hosts.ini"
            << QByteArray("127.0.0.41 ansible_ssh_common_args='-J ops@127.0.0.5'\n"
                          "127.0.0.42 ansible_ssh_common_args='-C -oProxyJump=127.0.0.5'\n"
                          "127.0.0.43 ansible_ssh_extra_args=\"-o 'ProxyCommand=ssh -W %h:%p 127.0.0.5'\"\n"
                          "127.0.0.44 ansible_ssh_common_args='-o ProxyJump=none -o ServerAliveInterval=5'\n")
            << QStringList{"127.0.0.41 skipped: ~/inventory/hosts.ini line 1: ansible_ssh_common_args sends ssh "
                           "through "
                           "a jump host (-J ops@127.0.0.5), which Velkora reads from ~/.ssh/config only: give it "
                           "there, or choose the jump host in the form.",
                           "127.0.0.42 skipped: ~/inventory/hosts.ini line 2: ansible_ssh_common_args sends ssh "
                           "through "
                           "a jump host (-o ProxyJump=127.0.0.5), which Velkora reads from ~/.ssh/config only: give "
                           "it there, or choose the jump host in the form.",
                           "127.0.0.43 skipped: ~/inventory/hosts.ini line 3: ansible_ssh_extra_args sends ssh through "
                           "a jump host (-o ProxyCommand), which Velkora reads from ~/.ssh/config only: give it "
                           "there, or choose the jump host in the form.",
                           "127.0.0.44 127.0.0.44:22 (me) agent"}
            << QStringList{};

        QTest::newRow("INI lines that cannot be read")
            << "hosts.ini"
            << QByteArray("[web]\n"
                          "127.0.0.41 ansible_port=70000\n"
                          "127.0.0.42 ansible_user\n"
                          "127.0.0.43 ansible_user=\"unclosed\n"
                          "127.0.0.44\n"
                          "127.0.0.[1:20000]\n"
                          "127.0.0.[9:x]\n"
                          "[web:bogus]\n"
                          "127.0.0.45\n"
                          "[web:vars:x]\n"
                          "127.0.0.46\n"
                          "[db]\n"
                          "127.0.0.47\n")
            << QStringList{"127.0.0.41 skipped: ~/inventory/hosts.ini line 2: The port 70000 is no port number (1 "
                           "to 65535).",
                           "127.0.0.44 127.0.0.44:22 (me) agent [web]", "127.0.0.47 127.0.0.47:22 (me) agent [db]"}
            << QStringList{"~/inventory/hosts.ini line 2: The port 70000 is no port number (1 to 65535).",
                           "~/inventory/hosts.ini line 3: ansible_user is not name=value; the line is left out.",
                           "~/inventory/hosts.ini line 4: A quote is opened and not closed.",
                           "~/inventory/hosts.ini line 6: The range [1:20000] gives more than 10000 hosts.",
                           "~/inventory/hosts.ini line 7: The range [9:x] must run between two numbers written "
                           "equally long, or two letters.",
                           "~/inventory/hosts.ini line 8: The section [web] has the unknown type bogus; its lines "
                           "are left out.",
                           "~/inventory/hosts.ini line 10: [web:vars:x] is no section header; the lines up to the next "
                           "one are left out."};

        QTest::newRow("YAML parts of the wrong shape, values Velkora cannot use")
            << "hosts.yaml"
            << QByteArray("all:\n"
                          "  children:\n"
                          "    web:\n"
                          "      hosts:\n"
                          "        127.0.0.51:\n"
                          "          ansible_port: 0\n"
                          "        127.0.0.52:\n"
                          "          ansible_user: [a, b]\n"
                          "        127.0.0.53:\n"
                          "      extra: 1\n"
                          "    db:\n"
                          "      hosts: [127.0.0.54]\n"
                          "    ok:\n"
                          "      hosts:\n"
                          "        127.0.0.55:\n"
                          "          ansible_host: \"{{ lookup('env', 'X') }}\"\n"
                          "        127.0.0.56:\n"
                          "          ansible_connection: local\n"
                          "        127.0.0.57:\n"
                          "          ansible_ssh_private_key_file: ~/.ssh/absent\n")
            << QStringList{"127.0.0.51 skipped: ~/inventory/hosts.yaml line 6: The port 0 is no port number (1 to "
                           "65535).",
                           "127.0.0.52 127.0.0.52:22 (me) agent [web]",
                           "127.0.0.53 127.0.0.53:22 (me) agent [web]",
                           "127.0.0.55 skipped: ~/inventory/hosts.yaml line 16: ansible_host is a template, which "
                           "Velkora does not evaluate.",
                           "127.0.0.56 skipped: It connects with local, not over SSH.",
                           "127.0.0.57 skipped: ~/inventory/hosts.yaml line 20: The key file ~/.ssh/absent does not "
                           "exist."}
            << QStringList{"~/inventory/hosts.yaml line 6: The port 0 is no port number (1 to 65535).",
                           "~/inventory/hosts.yaml line 8: ansible_user of 127.0.0.52 is not a single value.",
                           "~/inventory/hosts.yaml line 10: extra in the group web is none of hosts, vars or "
                           "children; left out.",
                           "~/inventory/hosts.yaml line 12: The hosts of the group db are not a mapping."};

        QTest::newRow("YAML that does not parse")
            << "hosts.yml" << QByteArray("all:\n  hosts:\n    127.0.0.61:\n      ansible_port: [2222\n")
            << QStringList{}
            << QStringList{"~/inventory/hosts.yml line 5: The YAML cannot be read here: end of sequence "
                           "flow not found."};
        QTest::newRow("a file over 10 MB")
            << "hosts.ini" << QByteArray(10 * 1024 * 1024 + 1, '#') << QStringList{}
            << QStringList{"~/inventory/hosts.ini: The file is larger than 10 MB, more than any list of servers; it "
                           "was not read."};
    }
    void read_appliesVariablesAsAnsible() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, problems);
        writeHomeFiles({{".ssh/id_db", "key"}, {"inventory/" + file, content}});

        const HostsRead read =
            AnsibleInventoryReader::read(TestHome::path() + "/inventory/" + file, LocalAccount::current());

        QCOMPARE(rowTexts(read), rows);
        QCOMPARE(problemTexts(read), problems);
    }

    // Inputs that once took minutes, days or the whole stack: each is now read at once, says what it
    // left out, and keeps the rest.
    void read_boundsWhatAHostileFileAsks_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("hosts");
        QTest::addColumn<int>("groupsOfTheFirst");
        QTest::addColumn<QStringList>("problems");

        QTest::newRow("a diamond of groups 40 levels deep")
            << "hosts.ini" << diamond(40, 3) << 1 << 39 * 3 + 1 << QStringList{};
        QTest::newRow("10,000 hosts below a chain of 100 groups")
            << "hosts.ini" << chain(100, true) + "[g99]\nh[1:10000]\n"
            << 10000 << 100 << QStringList{};

        QStringList topDown;
        for (int parent = 99; parent < 30000 - 1; parent += 100)
            topDown.append(tooDeep(2 * parent + 2, parent));
        QTest::newRow("a chain of 30,000 groups, from the top")
            << "hosts.ini" << chain(30000, true) + "[g29999]\n127.0.0.1\n"
            << 1 << 100 << topDown;
        // The 100th link from the bottom would make the chain too deep; above it a new chain starts.
        QTest::newRow("a chain of 150 groups, from the bottom")
            << "hosts.ini" << chain(150, false) + "[g149]\n127.0.0.1\n"
            << 1 << 100 << QStringList{tooDeep(200, 49)};

        QTest::newRow("groups in a loop")
            << "hosts.ini" << QByteArray("[a:children]\nb\n[b:children]\nc\n[c:children]\na\n[c]\n127.0.0.1\n") << 1
            << 3 << QStringList{"~/inventory/hosts.ini line 6: The group a would be a child of itself; left out."};
        QTest::newRow("all as a child")
            << "hosts.ini" << QByteArray("[a:children]\nall\n[a]\n127.0.0.1\n") << 1 << 1
            << QStringList{"~/inventory/hosts.ini line 2: The group all holds every other group and is no child of "
                           "a; left out."};

        QByteArray ownGroups;
        QByteArray groupsAbove;
        for (int group = 0; group <= 1000; ++group) {
            ownGroups += QStringLiteral("[g%1]\n127.0.0.1\n").arg(group).toUtf8();
            groupsAbove += QStringLiteral("[g%1:children]\nleaf\n").arg(group).toUtf8();
        }
        const QString tooManyGroups = QStringLiteral("127.0.0.1 is in more than 1000 groups, counting those above "
                                                     "its own; it is not read.");
        QTest::newRow("a host in 1001 groups")
            << "hosts.ini" << ownGroups << 1 << 0 << QStringList{"~/inventory/hosts.ini line 2: " + tooManyGroups};
        QTest::newRow("a host in a group below 1001 others")
            << "hosts.ini" << groupsAbove + "[leaf]\n127.0.0.1\n"
            << 1 << 0 << QStringList{"~/inventory/hosts.ini line 2004: " + tooManyGroups};

        QByteArray ranges;
        for (int line = 0; line < 100; ++line)
            ranges += QStringLiteral("r%1-[1:10000]\n").arg(line).toUtf8();
        QTest::newRow("100 ranges of 10,000 hosts")
            << "hosts.ini" << ranges << 20000 << 0
            << QStringList{"~/inventory/hosts.ini line 3: The inventory has more than 20000 hosts; the rest are "
                           "not read.",
                           entriesProblem(QStringLiteral("~/inventory/hosts.ini line 21"))};

        // Read once per group it is repeated as: 56 groups, each from one block.
        QTest::newRow("YAML aliases of aliases of 10,000 hosts")
            << "hosts.yml" << aliasBomb() << 10000 << 6 + 5 * 10 << QStringList{};
        QByteArray repeated = "all:\n  children:\n    g0: &a\n      hosts:\n        h[1:10000]:\n";
        for (int group = 1; group <= 20; ++group)
            repeated += QStringLiteral("    g%1: *a\n").arg(group).toUtf8();
        QTest::newRow("a YAML alias of 10,000 hosts in 21 groups")
            << "hosts.yml" << repeated << 10000 << 20
            << QStringList{entriesProblem(QStringLiteral("~/inventory/hosts.yml line 5"))};
        QTest::newRow("a YAML group inside itself")
            << "hosts.yml"
            << QByteArray("all:\n  children:\n    loop: &a\n      hosts:\n        127.0.0.1:\n      children:\n"
                          "        in: *a\n        again: *a\n")
            << 1 << 3
            << QStringList{"~/inventory/hosts.yml line 7: The group in would be a child of itself; left out.",
                           "~/inventory/hosts.yml line 8: The group again would be a child of itself; left out."};
    }
    void read_boundsWhatAHostileFileAsks() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, hosts);
        QFETCH(int, groupsOfTheFirst);
        QFETCH(QStringList, problems);
        writeHomeFiles({{"inventory/" + file, content}});

        QElapsedTimer clock;
        clock.start();
        const HostsRead read =
            AnsibleInventoryReader::read(TestHome::path() + "/inventory/" + file, LocalAccount::current());
        qInfo("%d bytes read in %lld ms", int(content.size()), clock.elapsed());

        QCOMPARE(read.hosts.size(), hosts);
        QCOMPARE(read.hosts.constFirst().groups.size(), groupsOfTheFirst);
        QCOMPARE(problemTexts(read), problems);
    }

    // A named pipe would keep the reader waiting for a writer; a device never ends.
    void read_refusesWhatIsNoFile_withoutWaiting_data() {
        QTest::addColumn<QString>("path");
        // Only the path is made here. The pipe itself is created in the test function, which runs
        // after this table is built.
        QTest::newRow("named pipe") << TestHome::path() + QStringLiteral("/inventory/pipe");
        QTest::newRow("device") << QStringLiteral("/dev/zero");
    }
    void read_refusesWhatIsNoFile_withoutWaiting() {
        QFETCH(QString, path);
        writeHomeFiles({});
        // mkfifo() does not create parent directories, so the folder has to exist first.
        QDir().mkpath(TestHome::path() + QStringLiteral("/inventory"));
        // Fails if the path already exists, so each row needs a home without the pipe of the row
        // before.
        QCOMPARE(mkfifo(QFile::encodeName(TestHome::path() + QStringLiteral("/inventory/pipe")).constData(), 0600), 0);
        // Read on another thread, so that a reader that blocks shows up as a timeout below instead
        // of hanging the test function here.
        const QFuture<HostsRead> reading =
            QtConcurrent::run([path] { return AnsibleInventoryReader::read(path, LocalAccount::current()); });
        QTRY_VERIFY_WITH_TIMEOUT(reading.isFinished(), 5000);
        // Reached only once the future has finished; before that, result() would block.
        QCOMPARE(
            problemTexts(reading.result()),
            QStringList{homeAsTilde(path) + QStringLiteral(": This is a device, a pipe or a socket, not a file.")});
    }

    // Ansible's ssh connection hands ssh the inventory name of a host without ansible_host: ssh connects
    // where ~/.ssh/config's HostName for it says. A name with no HostName is no address to connect to.
    void read_hostWithoutAnsibleHost_takesTheHostNameOfSshConfig() {
        writeHomeFiles({{".ssh/config", "Host web1\n"
                                        "    HostName 127.0.0.61\n"
                                        "Host mixed\n"
                                        "    HostName 127.0.0.62\n"
                                        "Host 127.0.0.*\n"
                                        "    HostName 127.0.0.69\n"},
                        {"inventory/hosts.ini", "[web]\n"
                                                "web1\n"
                                                "Mixed\n"
                                                "127.0.0.63\n"
                                                "web3 ansible_host=127.0.0.64\n"}});
        const HostsRead read =
            AnsibleInventoryReader::read(TestHome::path() + "/inventory/hosts.ini", LocalAccount::current());
        QCOMPARE(rowTexts(read),
                 (QStringList{"web1 127.0.0.61:22 (me) agent [web] / Its address is the HostName ~/.ssh/config gives "
                              "web1.",
                              "Mixed skipped: The name is not an address, and ~/.ssh/config gives it no HostName; "
                              "Velkora connects to addresses.",
                              "127.0.0.63 127.0.0.69:22 (me) agent [web] / Its address is the HostName ~/.ssh/config "
                              "gives 127.0.0.63.",
                              "web3 127.0.0.64:22 (me) agent [web]"}));
        QCOMPARE(problemTexts(read), QStringList());
        const QString config = TestHome::path() + QStringLiteral("/.ssh/config");
        for (const FoundHost &host : read.hosts)
            if (host.note.contains(QStringLiteral("HostName")))
                QCOMPARE(host.address, SshView::of(config, host.name).hostname);
    }

    // The inventory's passwords are the rows' own: the login's, and sudo's (Ansible's become password)
    // unless it is a template, which the shared one then stands for.
    void read_passwordsAreTheRowsOwn() {
        writeHomeFiles({{".ssh/id_db", "key"},
                        {"inventory/hosts.ini",
                         "127.0.0.71 ansible_password=login-pw ansible_become_password=ignored-for-a-password-login\n"
                         "127.0.0.72 ansible_ssh_private_key_file=~/.ssh/id_db ansible_become_pass=sudo-pw\n"
                         "127.0.0.73 ansible_ssh_private_key_file=~/.ssh/id_db "
                         "ansible_become_password=\"{{ vault_sudo }}\"\n"}});
        const HostsRead read =
            AnsibleInventoryReader::read(TestHome::path() + "/inventory/hosts.ini", LocalAccount::current());
        QCOMPARE(read.hosts.size(), 3);
        QCOMPARE(read.hosts.at(0).secret(QStringLiteral("shared"), QStringLiteral("shared-sudo")),
                 QStringLiteral("login-pw"));
        QCOMPARE(read.hosts.at(1).secret(QStringLiteral("shared"), QStringLiteral("shared-sudo")),
                 QStringLiteral("sudo-pw"));
        QCOMPARE(read.hosts.at(2).secret(QStringLiteral("shared"), QStringLiteral("shared-sudo")),
                 QStringLiteral("shared-sudo"));
        QCOMPARE(rowText(read.hosts.at(2)), QStringLiteral("127.0.0.73 127.0.0.73:22 (me) key ~/.ssh/id_db"));
    }

    void read_keepsTheLineOfEachHost() {
        writeHomeFiles({{"inventory/hosts.yml", kFleetYaml}});
        const HostsRead read =
            AnsibleInventoryReader::read(TestHome::path() + "/inventory/hosts.yml", LocalAccount::current());
        // Comes first so that at(0) and at(6) below are within the list.
        QCOMPARE(read.hosts.size(), kFleetRows.size());
        QCOMPARE(read.hosts.at(0).source.line, 3);
        // Index 6 is db1: one host outside the groups, three from the range 11 to 13 and two from
        // web-[a:b] come before it.
        QCOMPARE(read.hosts.at(6).source.line, 23);
    }
};

VELKORA_TEST_MAIN(TestAnsibleInventoryReader, QCoreApplication)
#include "tst_AnsibleInventoryReader.moc"
