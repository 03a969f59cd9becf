/*
 * Writes inventory texts into the test's home directory, lets AnsibleInventoryReader read them and
 * compares the hosts and problems it returns, rendered as lines by HostRows.h. One fleet written
 * as INI and as YAML must give the same rows, which pins the order in which variables override
 * each other. Further rows cover damaged input, and separate tests cover paths that are no regular
 * files and the line numbers kept for hosts. The files must be written before each read.
 */
#include "HostRows.h"
#include "TestMain.h"
#include "inventory/AnsibleInventoryReader.h"

#include <QCoreApplication>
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

} // namespace

class TestAnsibleInventoryReader : public QObject {
    Q_OBJECT

private slots:
    // "file" is a name below ~/inventory, and its extension is part of what is tested. "rows" and
    // "problems" are complete lists, so an extra host or message fails a row as much as a missing
    // one.
    void read_appliesVariablesAsAnsible_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("problems");

        QTest::newRow("INI") << "hosts.ini" << kFleetIni << kFleetRows << QStringList{};
        QTest::newRow("YAML") << "hosts.yml" << kFleetYaml << kFleetRows << QStringList{};
        // The name says nothing about the form in this row and the next, so the reader has to tell
        // INI from YAML by the content.
        QTest::newRow("INI without an extension") << "hosts" << kFleetIni << kFleetRows << QStringList{};
        QTest::newRow("YAML without an extension") << "hosts" << kFleetYaml << kFleetRows << QStringList{};
        // Groups of the same depth are applied in the order of their names, so beta's user
        // overwrites alpha's.
        QTest::newRow("sibling groups: the later name wins")
            << "hosts.ini" << kSiblings << QStringList{"127.0.0.30 127.0.0.30:22 from-beta agent [alpha,beta]"}
            << QStringList{};
        // The second [alpha:vars] section adds to the first and does not replace it:
        // ansible_user=from-alpha still counts. Ansible's default priority is 1, so alpha with 10
        // is applied after beta, and the group list shows that order.
        QTest::newRow("sibling groups: a higher ansible_group_priority wins")
            << "hosts.ini" << kSiblings + "[alpha:vars]\nansible_group_priority=10\n"
            << QStringList{"127.0.0.30 127.0.0.30:22 from-alpha agent [beta,alpha]"} << QStringList{};
        // The brackets around ::1 only separate it from the port and are gone from name and
        // address. h[08:10:2] runs from 8 to 10 in steps of 2 and keeps the leading zero, which
        // gives h08 and h10 but no h09.
        QTest::newRow("host:port, [IPv6]:port, a password login, padded and stepped ranges")
            << "hosts.ini"
            << QByteArray("127.0.0.31:2231\n[::1]:2232 ansible_password=secret\n"
                          "h[08:10:2] ansible_host=127.0.0.33\n")
            << QStringList{"127.0.0.31 127.0.0.31:2231 (me) agent", "::1 ::1:2232 (me) password",
                           "h08 127.0.0.33:22 (me) agent", "h10 127.0.0.33:22 (me) agent"}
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
        // One byte over the limit. Read as INI, a line of "#" would be a comment and give no
        // problem, so the expected message can come only from the size check.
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
        // The key file is written for each row because db1 names it, and a host whose key file
        // does not exist is skipped.
        writeHomeFiles({{".ssh/id_db", "key"}, {"inventory/" + file, content}});

        const HostsRead read =
            AnsibleInventoryReader::read(TestHome::path() + "/inventory/" + file, LocalAccount::current());

        QCOMPARE(rowTexts(read), rows);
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
