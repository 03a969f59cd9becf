#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "HomeFiles.h"
#include "ImportUnderTest.h"
#include "KeyringEntry.h"
#include "KeyringLock.h"
#include "SshKeygen.h"
#include "TestMain.h"
#include "TestSshAgent.h"
#include "TestStore.h"
#include "inventory/LocalAccount.h"
#include "store/DataBase.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Gives the records as raw JSON text, so that the order of fields and a field left out are
// compared too. A list that was never written counts as empty.
QStringList storedRecords() {
    return DataBaseTestAccess::prefs(testStore()).stringList(DataBase::appServersList).value_or(QStringList());
}

// Keeps the stored order, which the cases compare as well, and reads through the store's own
// parsing, unlike storedRecords().
QStringList storedAddresses() {
    QStringList addresses;
    for (const ServerLogin &server : testStore().storedLogins().servers)
        addresses.append(server.record.address);
    return addresses;
}

QString home() {
    return TestHome::path();
}

// A fleet in one ~/.ssh/config with an Include, a key file, stored servers and hosts that cannot come in.
const HomeFiles kFleet{{".ssh/config", "Include conf.d/*.conf\n" // 1
                                       "Host web1\n"             // 2
                                       "    HostName 127.0.10.1\n"
                                       "    User deploy\n"
                                       "    IdentityFile ~/.ssh/keys/web\n"
                                       "Host db1\n" // 6
                                       "    HostName 127.0.10.2\n"
                                       "    Port 2222\n"
                                       "Host same\n" // 9
                                       "    HostName 127.0.10.3\n"
                                       "    User ops\n"
                                       "Host other\n" // 12
                                       "    HostName 127.0.10.4\n"
                                       "    Port 2200\n"
                                       "    User ops\n"
                                       "    IdentityFile ~/.ssh/keys/web\n"
                                       "Host pw\n" // 17
                                       "    HostName 127.0.10.5\n"
                                       "    IdentitiesOnly yes\n"
                                       "Host jumped\n" // 20
                                       "    HostName 127.0.10.6\n"
                                       "    ProxyCommand nc %h %p\n"
                                       "Host badport\n" // 23
                                       "    HostName 127.0.10.7\n"
                                       "    Port 70000\n"
                                       "Match user nobody\n" // 26
                                       "    User x\n"
                                       "Host *\n" // 28
                                       "    User admin\n"
                                       "    Port \"unclosed\n"},
                       {".ssh/conf.d/a.conf", "Include ~/.ssh/conf.d/a.conf\n"
                                              "Host included\n"
                                              "    HostName 127.0.10.8\n"}};

// The key files the screen names for the host pw. IdentitiesOnly rules out other keys an agent may
// offer, and as none of these files exists in the test home, a password login is what remains.
const QString kDefaultKeys = QStringLiteral(
    "~/.ssh/id_rsa, ~/.ssh/id_ecdsa, ~/.ssh/id_ecdsa_sk, ~/.ssh/id_ed25519, ~/.ssh/id_ed25519_sk, ~/.ssh/id_xmss, "
    "~/.ssh/id_dsa");

// The fleet's two servers that are stored already: "same" as the file has it, "other" with another
// port and a password login, and without the name the file gives it.
void storeKnownServers() {
    awaitTask(testStore().updateServer(QStringLiteral("127.0.10.3"), QStringLiteral("22"), QStringLiteral("ops"),
                                       QStringLiteral("same-sudo"), LoginMethod::agent(), QStringLiteral("same")));
    awaitTask(testStore().updateServerList(QStringLiteral("127.0.10.4"), QStringLiteral("22"), QStringLiteral("ops"),
                                           QStringLiteral("other-password")));
}

} // namespace

// The import screen through the window: what it shows before anything is stored, the ticks, the records
// and keyring entries it stores, and what it says about files it cannot read and a keyring that refuses.
// The suite runs with a keyring of its own (its last case locks it).
class TestImportServers : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUnderTest> m_app;
    // The desktop's agent at SSH_AUTH_SOCK: hosts that name no key file log in with its keys.
    TestSshAgent m_agent;
    // A key pair made for the run, in every home as ~/.ssh/keys/web and web.pub.
    QByteArray m_privateKey;
    QByteArray m_publicKey;

    // Takes the files by value because it adds the key pair to them. They are written before the
    // app starts, so they are in place when the screen reads them. The returned object works on
    // m_app's widgets and must not be used after m_app is replaced or reset.
    ImportUnderTest openImport(HomeFiles files) {
        files.insert(QStringLiteral(".ssh/keys/web"), m_privateKey);
        files.insert(QStringLiteral(".ssh/keys/web.pub"), m_publicKey);
        writeHomeFiles(files);
        m_app = std::make_unique<AppUnderTest>();
        return ImportUnderTest::open(*m_app);
    }

private slots:
    void initTestCase() {
        const QString noAgent = m_agent.start();
        QVERIFY2(noAgent.isEmpty(), qPrintable(noAgent));
        qputenv("SSH_AUTH_SOCK", m_agent.socketPath().toUtf8());
        const QTemporaryDir keys;
        const QString key = keys.filePath(QStringLiteral("web"));
        SshKeygen::generate(QStringLiteral("ed25519"), key);
        m_privateKey = readTextFile(key);
        m_publicKey = readTextFile(key + QStringLiteral(".pub"));
        QVERIFY(!m_privateKey.isEmpty() && !m_publicKey.isEmpty());
        awaitTask(testStore().init());
        testStore().setSecretTimeout(10s);
    }
    void init() { awaitTask(testStore().clearDatabase()); }
    void cleanup() { m_app.reset(); }

    void rows_showWhatTheImportWouldDo() {
        storeKnownServers();
        const ImportUnderTest import = openImport(kFleet);
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("import servers"));
        QCOMPARE(homeAsTilde(import.text("sourcesLabel")), QStringLiteral("Hosts in ~/.ssh/config: 9."));
        QCOMPARE(import.shownRows(),
                 (QStringList{
                     "[x] included | 127.0.10.8 | 22 | admin | agent | New server. | ",
                     "[x] web1 | 127.0.10.1 | 22 | deploy | key file web | New server. | ",
                     "[x] db1 | 127.0.10.2 | 2222 | admin | agent | New server. | ",
                     "    same | 127.0.10.3 | 22 | ops | agent | Stored as found. | ",
                     "[ ] other | 127.0.10.4 | 2200 | ops | key file web | Stored; importing changes port "
                     "22 -> 2200, login password -> ~/.ssh/keys/web, name: other. | ",
                     "[x] pw | 127.0.10.5 | 22 | admin | password | New server. None of its key files exists (" +
                         kDefaultKeys + "), so it logs in with a password. | ",
                     "    jumped | 127.0.10.6 | 22 | admin | agent | Skipped: its ProxyCommand nc %h %p is not "
                     "supported: Velkora goes through jump hosts as "
                     "ProxyJump or \"ssh -W %h:%p host\" does, and runs no other command. | ",
                     "    badport | 127.0.10.7 |  | admin | agent | Skipped: ~/.ssh/config line 25: Port 70000 "
                     "is no port number (1 to 65535). | ",
                     "    Match user nobody |  |  |  |  | Skipped: Match blocks are not read: Velkora never runs "
                     "their commands and does not apply their settings to any host. | ",
                 }));
        QCOMPARE(import.shownProblems(),
                 (QStringList{"~/.ssh/conf.d/a.conf line 1: Include ~/.ssh/conf.d/a.conf reads "
                              "~/.ssh/conf.d/a.conf, which is already being read: a loop, not followed.",
                              "~/.ssh/config line 25: Port 70000 is no port number (1 to 65535).",
                              "~/.ssh/config line 30: A quote is opened and not closed."}));
        QCOMPARE(import.text("problemsLabel"), QStringLiteral("Problems reading the files: 3"));
        QCOMPARE(homeAsTilde(import.rows()->index(import.rowOf("web1"), 0).data(Qt::ToolTipRole).toString()),
                 QStringLiteral("~/.ssh/config line 2"));
        QCOMPARE(homeAsTilde(import.rows()
                                 ->index(import.rowOf("web1"), ImportRowsModel::LoginColumn)
                                 .data(Qt::ToolTipRole)
                                 .toString()),
                 QStringLiteral("~/.ssh/keys/web"));
        QCOMPARE(import.text("tickedLabel"), QStringLiteral("Ticked: 3 with a key login, 1 with a password login."));
        QVERIFY(import.table()->isColumnHidden(ImportRowsModel::GroupsColumn)); // no host is in a group
        // Looking stores nothing.
        QCOMPARE(storedAddresses(), (QStringList{"127.0.10.3", "127.0.10.4"}));
    }

    // Without ~/.ssh/config there is nothing to list and nothing wrong: an inventory may still be chosen.
    void noSshConfig_isNoProblem() {
        // The home still gets the key pair under ~/.ssh, so the folder exists and only the config
        // is missing.
        const ImportUnderTest import = openImport({});
        QCOMPARE(import.text("sourcesLabel"), QStringLiteral("There is no ~/.ssh/config."));
        QCOMPARE(import.shownRows(), QStringList());
        QCOMPARE(import.shownProblems(), QStringList());
    }

    void import_storesTheTickedRowsAsTheFormWould() {
        storeKnownServers();
        const ImportUnderTest import = openImport(kFleet);
        import.clickTick(QStringLiteral("other"));
        import.spaceTick(QStringLiteral("db1"));
        // Rows that cannot be imported take no tick.
        import.clickTick(QStringLiteral("same"));
        import.spaceTick(QStringLiteral("jumped"));
        QCOMPARE(import.text("tickedLabel"), QStringLiteral("Ticked: 3 with a key login, 1 with a password login."));
        import.typePasswords(QStringLiteral("sudo-pw"), QStringLiteral("login-pw"));
        auto *progress = import.screen()->findChild<QProgressBar *>(QStringLiteral("importProgressBar"));
        QSignalSpy steps(progress, &QProgressBar::valueChanged);

        import.import();

        QCOMPARE(m_app->lastMessage(), QStringLiteral("Servers added: 3, servers updated: 1."));
        QCOMPARE(import.text("importOutcomeLabel"), QStringLiteral("Servers added: 3, servers updated: 1."));
        QList<int> values;
        for (const QList<QVariant> &step : std::as_const(steps))
            values.append(step.at(0).toInt());
        QCOMPARE(values, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(progress->maximum(), 4);
        const QString key = home() + QStringLiteral("/.ssh/keys/web");
        QCOMPARE(
            storedRecords(),
            (QStringList{
                R"({"ipAddress":"127.0.10.3","port":"22","userName":"ops","services":[],"sshKey":"agent","name":"same"})",
                QStringLiteral(
                    R"({"ipAddress":"127.0.10.4","port":"2200","userName":"ops","services":[],"sshKey":"%1","name":"other"})")
                    .arg(key),
                R"({"ipAddress":"127.0.10.8","port":"22","userName":"admin","services":[],"sshKey":"agent","name":"included"})",
                QStringLiteral(
                    R"({"ipAddress":"127.0.10.1","port":"22","userName":"deploy","services":[],"sshKey":"%1","name":"web1"})")
                    .arg(key),
                R"({"ipAddress":"127.0.10.5","port":"22","userName":"admin","services":[],"name":"pw"})"}));
        const QList<std::pair<const char *, std::optional<QString>>> entries{
            {"127.0.10.1", QStringLiteral("sudo-pw")},   {"127.0.10.2", std::nullopt},
            {"127.0.10.3", QStringLiteral("same-sudo")}, {"127.0.10.4", QStringLiteral("sudo-pw")},
            {"127.0.10.5", QStringLiteral("login-pw")},  {"127.0.10.8", QStringLiteral("sudo-pw")}};
        for (const auto &[address, secret] : entries)
            QVERIFY2(keyringEntry(QLatin1String(address)) == secret, address);
        // The stored rows show as stored and lose their ticks; the one left unticked keeps its state.
        const QStringList rows = import.shownRows();
        for (const char *host : {"included", "web1", "other", "pw"})
            QVERIFY2(rows.at(import.rowOf(QLatin1String(host))).contains(QStringLiteral(" | Stored as found.")),
                     qPrintable(rows.at(import.rowOf(QLatin1String(host)))));
        QCOMPARE(rows.at(import.rowOf(QStringLiteral("db1"))),
                 QStringLiteral("[ ] db1 | 127.0.10.2 | 2222 | admin | agent | New server. | "));
        // The passwords typed are not kept on the screen once stored.
        QCOMPARE(import.screen()->findChild<QLineEdit *>(QStringLiteral("sudoPasswordEdit"))->text(), QString());
    }

    // A host behind jump hosts comes in with its way: each hop not stored yet is imported with it, ticked or
    // not, and each record names the hop just before it.
    void import_bringsInTheJumpHostsOfTheTickedRows() {
        awaitTask(testStore().updateServer(QStringLiteral("127.0.13.7"), QStringLiteral("22"),
                                           LocalAccount::current().userName, QString(), LoginMethod::agent()));
        const ImportUnderTest import =
            openImport({{".ssh/config", "Host web1\n    HostName 127.0.13.1\n    ProxyJump 127.0.13.9,ops@127.0.13.8\n"
                                        "Host web2\n    HostName 127.0.13.2\n    ProxyJump 127.0.13.7\n"
                                        "Host web3\n    HostName 127.0.13.3\n    ProxyJump 127.0.13.6\n"}});
        const QString me = LocalAccount::current().userName;
        QCOMPARE(
            import.shownRows(),
            (QStringList{
                "[x] web1 | 127.0.13.1 | 22 | " + me + " | agent | New server. Through 127.0.13.8. | ",
                "[x] web2 | 127.0.13.2 | 22 | " + me + " | agent | New server. Through 127.0.13.7. | ",
                "[x] web3 | 127.0.13.3 | 22 | " + me + " | agent | New server. Through 127.0.13.6. | ",
                "[x] 127.0.13.9 | 127.0.13.9 | 22 | " + me + " | agent | New server. The jump host of web1. | ",
                "[x] 127.0.13.8 | 127.0.13.8 | 22 | ops | agent | New server. Through 127.0.13.9. The "
                "jump host of web1. | ",
                "    127.0.13.7 | 127.0.13.7 | 22 | " + me + " | agent | Stored as found. The jump host of web2. | ",
                "[x] 127.0.13.6 | 127.0.13.6 | 22 | " + me + " | agent | New server. The jump host of web3. | "}));
        QTest::mouseClick(import.screen()->findChild<QPushButton *>(QStringLiteral("untickAllButton")), Qt::LeftButton);
        import.clickTick(QStringLiteral("web1"));
        import.clickTick(QStringLiteral("web2"));
        QCOMPARE(import.text("tickedLabel"), QStringLiteral("Ticked: 4 with a key login, 0 with a password login."));

        import.import();

        QCOMPARE(m_app->lastMessage(), QStringLiteral("Servers added: 4, servers updated: 0."));
        const QString record =
            QStringLiteral(R"({"ipAddress":"%1","port":"22","userName":"%2","services":[],"sshKey":"agent"%3})");
        QCOMPARE(storedRecords(),
                 (QStringList{record.arg("127.0.13.7", me, QString()),
                              record.arg("127.0.13.1", me, R"(,"name":"web1","jumpHost":"127.0.13.8")"),
                              record.arg("127.0.13.2", me, R"(,"name":"web2","jumpHost":"127.0.13.7")"),
                              record.arg("127.0.13.9", me, QString()),
                              record.arg("127.0.13.8", "ops", R"(,"jumpHost":"127.0.13.9")")}));
    }

    // A key login may go without a sudo password: its keyring entry is then empty, and sudo asks for none.
    void import_keyLoginsWithoutSudoPassword() {
        const ImportUnderTest import =
            openImport({{".ssh/config", "Host a\n    HostName 127.0.11.1\nHost b\n    HostName 127.0.11.2\n"}});
        import.import();
        QCOMPARE(m_app->lastMessage(), QStringLiteral("Servers added: 2, servers updated: 0."));
        // An optional holding an empty string is an entry that exists but is empty; std::nullopt
        // would mean that there is no entry.
        QCOMPARE(keyringEntry(QStringLiteral("127.0.11.1")), std::optional(QString()));
        QCOMPARE(keyringEntry(QStringLiteral("127.0.11.2")), std::optional(QString()));
    }

    void import_refusesWhatItCannotStore_data() {
        QTest::addColumn<bool>("untickAll");
        QTest::addColumn<QString>("loginPassword");
        QTest::addColumn<QString>("message");
        // A password is typed in this row, so the missing ticks are the only reason to refuse. The
        // second row leaves the starting ticks alone, which include the password login pw.
        QTest::newRow("nothing ticked") << true << "pw"
                                        << "Please tick at least one server to import.";
        QTest::newRow("a password login without a password")
            << false << ""
            << "Please enter the password of the ticked servers that log in with a password.";
    }
    void import_refusesWhatItCannotStore() {
        QFETCH(bool, untickAll);
        QFETCH(QString, loginPassword);
        QFETCH(QString, message);
        const ImportUnderTest import = openImport(kFleet);
        if (untickAll)
            AppUnderTest::click(import.screen(), "untickAllButton");
        import.typePasswords(QString(), loginPassword);
        import.import();
        QCOMPARE(m_app->lastMessage(), message);
        // The refusal covers the import as a whole: the key logins ticked beside pw are not stored
        // either.
        QCOMPARE(storedRecords(), QStringList());
    }

    void inventory_chosenInTheFileDialog_addsItsRows() {
        const ImportUnderTest import =
            openImport({{".ssh/config", "Host web1\n    HostName 127.0.10.1\n    User deploy\n"},
                        {"inventory/hosts.ini", "[web]\n"
                                                "node1 ansible_host=127.0.20.1\n"
                                                "node2 ansible_host=127.0.10.1\n"
                                                "node3 ansible_host=127.0.20.4 "
                                                "ansible_ssh_private_key_file=~/.ssh/keys/web.pub\n"
                                                "[web:vars]\n"
                                                "ansible_user=deploy\n"
                                                "[db]\n"
                                                "127.0.20.[2:3] ansible_port=2201 ansible_user=dba\n"
                                                "[fleet:children]\n"
                                                "web\n"
                                                "db\n"
                                                "[all:vars]\n"
                                                "ansible_ssh_private_key_file=~/.ssh/keys/web\n"},
                        {"inventory/other.yml", "all:\n  hosts:\n    127.0.20.9:\n"}});
        import.chooseInventory(home() + QStringLiteral("/inventory/hosts.ini"));
        // Five hosts come from the inventory: node1 to node3 and the two that the range
        // 127.0.20.[2:3] stands for. The skipped ones are counted too.
        QCOMPARE(homeAsTilde(import.text("sourcesLabel")),
                 QStringLiteral("Hosts in ~/.ssh/config: 1.\nHosts in ~/inventory/hosts.ini: 5."));
        // Settings come from several places: node1 takes its user from [web:vars] and its key from
        // [all:vars], while node3's own key setting goes before the one for all. The db hosts set
        // port 2201 and user dba on their own line. fleet is listed with each host because it has
        // web and db as children. node2 has web1's address, and the host read first keeps it.
        QCOMPARE(
            import.shownRows(),
            (QStringList{"[x] web1 | 127.0.10.1 | 22 | deploy | agent | New server. | ",
                         "[x] node1 | 127.0.20.1 | 22 | deploy | key file web | New server. | fleet, web",
                         "    node2 | 127.0.10.1 | 22 | deploy | key file web | Skipped: The address 127.0.10.1 "
                         "is already imported by web1 (~/.ssh/config line 1). | fleet, web",
                         // A key file the add-server form would refuse.
                         "    node3 | 127.0.20.4 | 22 | deploy | key file web.pub | Skipped: ~/.ssh/keys/web.pub is a "
                         "public key; choose the private key beside it (the same name without \".pub\"). | "
                         "fleet, web",
                         "[x] 127.0.20.2 | 127.0.20.2 | 2201 | dba | key file web | New server. | fleet, db",
                         "[x] 127.0.20.3 | 127.0.20.3 | 2201 | dba | key file web | New server. | fleet, db"}));
        // The column appears as soon as a host is in a group.
        QVERIFY(!import.table()->isColumnHidden(ImportRowsModel::GroupsColumn));
        // Another inventory takes the place of the first; a row shown before keeps its tick.
        import.spaceTick(QStringLiteral("web1"));
        import.chooseInventory(home() + QStringLiteral("/inventory/other.yml"));
        // The rows of hosts.ini are gone, while web1 from the config stays and is still unticked.
        // The new host names no user, so it gets the name of the local account, as ssh itself
        // would do.
        QCOMPARE(import.shownRows(), (QStringList{"[ ] web1 | 127.0.10.1 | 22 | deploy | agent | New server. | ",
                                                  "[x] 127.0.20.9 | 127.0.20.9 | 22 | " +
                                                      LocalAccount::current().userName + " | agent | New server. | "}));
    }

    // A server comes in under the name the file gives it, the Host alias or the inventory's host name, as
    // it stands there; one whose name is its address has none.
    void import_storesTheAliasOrInventoryNameAsTheName() {
        const ImportUnderTest import =
            openImport({{".ssh/config", "Host Web-1.prod\n    HostName 127.0.13.1\n    User deploy\n"
                                        "Host 127.0.13.2\n    HostName %h\n    User deploy\n"},
                        {"inventory/hosts.ini",
                         "node_ä ansible_host=127.0.13.3 ansible_user=dba\n127.0.13.4 ansible_user=dba\n"}});
        import.chooseInventory(home() + QStringLiteral("/inventory/hosts.ini"));
        import.typePasswords(QStringLiteral("sudo-pw"), QStringLiteral("login-pw"));
        import.import();
        QCOMPARE(m_app->lastMessage(), QStringLiteral("Servers added: 4, servers updated: 0."));
        QCOMPARE(
            storedRecords(),
            (QStringList{
                R"({"ipAddress":"127.0.13.1","port":"22","userName":"deploy","services":[],"sshKey":"agent","name":"Web-1.prod"})",
                R"({"ipAddress":"127.0.13.2","port":"22","userName":"deploy","services":[],"sshKey":"agent"})",
                R"({"ipAddress":"127.0.13.3","port":"22","userName":"dba","services":[],"sshKey":"agent","name":"node_ä"})",
                R"({"ipAddress":"127.0.13.4","port":"22","userName":"dba","services":[],"sshKey":"agent"})"}));
    }

    // A host comes in with the group it is listed under and every group above it, nearest last as the
    // inventory's ranks order them; "all" and "ungrouped" are no groups, and an ssh_config Host is none.
    void import_storesTheInventoryGroups_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("inventory");
        const QByteArray ini = "[web]\n"
                               "web1 ansible_host=127.0.14.1\n"
                               "[db]\n"
                               "db1 ansible_host=127.0.14.2\n"
                               "web1\n"
                               "[eu:children]\n"
                               "web\n"
                               "[prod:children]\n"
                               "eu\n"
                               "db\n"
                               "[all:vars]\n"
                               "ansible_user=ops\n"
                               "[ungrouped]\n"
                               "lone ansible_host=127.0.14.3\n";
        const QByteArray yaml = "all:\n"
                                "  vars:\n"
                                "    ansible_user: ops\n"
                                "  hosts:\n"
                                "    lone:\n"
                                "      ansible_host: 127.0.14.3\n"
                                "  children:\n"
                                "    prod:\n"
                                "      children:\n"
                                "        eu:\n"
                                "          children:\n"
                                "            web:\n"
                                "              hosts:\n"
                                "                web1:\n"
                                "                  ansible_host: 127.0.14.1\n"
                                "        db:\n"
                                "          hosts:\n"
                                "            db1:\n"
                                "              ansible_host: 127.0.14.2\n"
                                "            web1:\n";
        QTest::newRow("INI") << "hosts.ini" << ini;
        QTest::newRow("YAML") << "hosts.yml" << yaml;
    }
    void import_storesTheInventoryGroups() {
        QFETCH(QString, file);
        QFETCH(QByteArray, inventory);
        const ImportUnderTest import = openImport({{".ssh/config", "Host web-alias\n    HostName 127.0.14.9\n"},
                                                   {QStringLiteral("inventory/") + file, inventory}});
        import.chooseInventory(home() + QStringLiteral("/inventory/") + file);
        import.typePasswords(QStringLiteral("sudo-pw"), QStringLiteral("login-pw"));
        import.import();
        const QStringList records = storedRecords();
        QCOMPARE(records.size(), 4);
        const QString web1 = records.filter(QStringLiteral("127.0.14.1")).value(0);
        const QString db1 = records.filter(QStringLiteral("127.0.14.2")).value(0);
        QCOMPARE(web1, QStringLiteral(R"({"ipAddress":"127.0.14.1","port":"22","userName":"ops","services":[],)"
                                      R"("sshKey":"agent","name":"web1","groups":["prod","db","eu","web"]})"));
        QCOMPARE(db1, QStringLiteral(R"({"ipAddress":"127.0.14.2","port":"22","userName":"ops","services":[],)"
                                     R"("sshKey":"agent","name":"db1","groups":["prod","db"]})"));
        QCOMPARE(records.filter(QStringLiteral("127.0.14.3")).value(0),
                 QStringLiteral(R"({"ipAddress":"127.0.14.3","port":"22","userName":"ops","services":[],)"
                                R"("sshKey":"agent","name":"lone"})"));
        QVERIFY(!records.filter(QStringLiteral("127.0.14.9")).value(0).contains(QLatin1String("groups")));
    }

    // A stored server that has no name or groups takes the inventory's at a re-import, ticked as a new one;
    // one that has its own keeps them.
    void reimport_givesAStoredServerTheNameAndGroupsItLacks() {
        awaitTask(testStore().updateServer(QStringLiteral("127.0.15.1"), QStringLiteral("22"), QStringLiteral("ops"),
                                           QStringLiteral("pw"), LoginMethod::agent()));
        awaitTask(testStore().updateServer(QStringLiteral("127.0.15.2"), QStringLiteral("22"), QStringLiteral("ops"),
                                           QStringLiteral("pw"), LoginMethod::agent(), QStringLiteral("mine")));
        testStore().setGroups(QStringLiteral("127.0.15.2"), {QStringLiteral("own")});
        const ImportUnderTest import = openImport(
            {{".ssh/config", ""},
             {"inventory/hosts.ini", "[web]\nweb1 ansible_host=127.0.15.1 ansible_user=ops\n"
                                     "web2 ansible_host=127.0.15.2 ansible_user=ops\n[prod:children]\nweb\n"}});
        import.chooseInventory(home() + QStringLiteral("/inventory/hosts.ini"));
        QCOMPARE(import.shownRows(),
                 (QStringList{"[x] web1 | 127.0.15.1 | 22 | ops | agent | Stored; importing changes name: web1, "
                              "groups: prod, web. | prod, web",
                              "    web2 | 127.0.15.2 | 22 | ops | agent | Stored as found. | prod, web"}));
        import.typePasswords(QStringLiteral("sudo-pw"), QStringLiteral("login-pw"));
        import.import();
        QCOMPARE(
            storedRecords(),
            (QStringList{R"({"ipAddress":"127.0.15.1","port":"22","userName":"ops","services":[],"sshKey":"agent",)"
                         R"("name":"web1","groups":["prod","web"]})",
                         R"({"ipAddress":"127.0.15.2","port":"22","userName":"ops","services":[],"sshKey":"agent",)"
                         R"("name":"mine","groups":["own"]})"}));
    }

    // The selected row's login is changed in its box and a row given its own password: the plan is made
    // anew with them, and the import stores each row's login and secret.
    void rowLogin_changedBeforeImport_isStored() {
        const ImportUnderTest import =
            openImport({{".ssh/config", "Host a\n    HostName 127.0.12.1\n"
                                        "Host b\n    HostName 127.0.12.2\n    PreferredAuthentications password\n"
                                        "Host c\n    HostName 127.0.12.3\n    IdentityFile ~/.ssh/keys/web.pub\n"
                                        "Host d\n    HostName 127.0.12.4\n    PreferredAuthentications password\n"
                                        "Host e\n    HostName 127.0.12.5\n    ProxyCommand nc %h %p\n"}});
        QCOMPARE(import.shownRows().at(2),
                 QStringLiteral("    c | 127.0.12.3 | 22 | %1 | key file web.pub | Skipped: ~/.ssh/keys/web.pub is a "
                                "public key; choose the private key beside it (the same name without \".pub\"). | ")
                     .arg(LocalAccount::current().userName));
        auto *login = import.screen()->findChild<QComboBox *>(QStringLiteral("rowLoginCombo"));
        auto *ownPassword = import.screen()->findChild<QLineEdit *>(QStringLiteral("rowPasswordEdit"));
        const auto select = [&](const char *host) {
            QTest::mouseClick(
                import.table()->viewport(), Qt::LeftButton, {},
                import.table()->visualRect(import.rows()->index(import.rowOf(QLatin1String(host)), 1)).center());
        };
        // The box's item with the text, reached with the arrow keys as the keyboard does it.
        const auto choose = [&](const QString &text) {
            const int item = text.isEmpty() ? login->count() - 1 : login->findText(text);
            QVERIFY2(item >= 0, qPrintable(text));
            for (int step = 0; login->currentIndex() != item && step < login->count(); ++step)
                QTest::keyClick(login, login->currentIndex() < item ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(login->currentIndex(), item);
        };
        // A row that cannot come in for another reason than its key keeps its login.
        select("e");
        QVERIFY(!login->isEnabled());
        select("a");
        QCOMPARE(login->currentText(), QStringLiteral("agent"));
        choose(QStringLiteral("password"));
        select("c");
        choose(QStringLiteral("agent"));
        // A key file chosen in the dialog, checked as the add-server form checks one.
        select("b");
        choose(QString()); // "Another key file…"
        auto *dialog = import.screen()->findChild<QFileDialog *>(QStringLiteral("rowKeyFileDialog"));
        QVERIFY(dialog && dialog->isVisible());
        dialog->selectFile(home() + QStringLiteral("/.ssh/keys/web"));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open), Qt::LeftButton);
        // The row chosen stays selected; the one with another password gets its own.
        QCOMPARE(import.table()->currentIndex().row(), import.rowOf(QStringLiteral("b")));
        select("d");
        QTest::keyClicks(ownPassword, QStringLiteral("d-own"));
        const QString me = LocalAccount::current().userName;
        QCOMPARE(
            import.shownRows(),
            (QStringList{
                "[x] a | 127.0.12.1 | 22 | " + me + " | password | New server. Its login is the one chosen here. | ",
                "[x] b | 127.0.12.2 | 22 | " + me +
                    " | key file web | New server. Its login is the one chosen here. | ",
                "[x] c | 127.0.12.3 | 22 | " + me + " | agent | New server. Its login is the one chosen here. | ",
                "[x] d | 127.0.12.4 | 22 | " + me + " | password, own password | New server. | ",
                "    e | 127.0.12.5 | 22 | " + me +
                    " | agent | Skipped: its ProxyCommand nc %h %p is not supported: Velkora goes through jump hosts "
                    "as "
                    "ProxyJump or \"ssh -W %h:%p host\" does, and runs no other command. | "}));
        QCOMPARE(import.text("tickedLabel"), QStringLiteral("Ticked: 2 with a key login, 2 with a password login."));
        import.typePasswords(QStringLiteral("sudo-pw"), QStringLiteral("login-pw"));

        import.import();

        QCOMPARE(m_app->lastMessage(), QStringLiteral("Servers added: 4, servers updated: 0."));
        const QString key = home() + QStringLiteral("/.ssh/keys/web");
        QCOMPARE(storedRecords(),
                 (QStringList{
                     R"({"ipAddress":"127.0.12.1","port":"22","userName":")" + me + R"(","services":[],"name":"a"})",
                     R"({"ipAddress":"127.0.12.2","port":"22","userName":")" + me + R"(","services":[],"sshKey":")" +
                         key + R"(","name":"b"})",
                     R"({"ipAddress":"127.0.12.3","port":"22","userName":")" + me +
                         R"(","services":[],"sshKey":"agent","name":"c"})",
                     R"({"ipAddress":"127.0.12.4","port":"22","userName":")" + me + R"(","services":[],"name":"d"})"}));
        const QList<std::pair<const char *, const char *>> entries{
            {"127.0.12.1", "login-pw"}, {"127.0.12.2", "sudo-pw"}, {"127.0.12.3", "sudo-pw"}, {"127.0.12.4", "d-own"}};
        for (const auto &[address, secret] : entries)
            QVERIFY2(keyringEntry(QLatin1String(address)) == QLatin1String(secret), address);
    }

    // An inventory read alone, or ahead of ~/.ssh/config so that its values win where both list an
    // address; its ansible_password is the row's own.
    void inventory_aloneOrWinning_overSshConfig() {
        const ImportUnderTest import =
            openImport({{".ssh/config", "Host web1\n    HostName 127.0.13.1\n    User deploy\n"
                                        "Host db1\n    HostName 127.0.13.2\n"},
                        {"inventory/hosts.ini", "web1 ansible_password=inventory-pw ansible_user=ops\n"
                                                "127.0.13.3\n"}});
        import.chooseInventory(home() + QStringLiteral("/inventory/hosts.ini"));
        const QString me = LocalAccount::current().userName;
        const QString config = QStringLiteral("~/.ssh/config line 1");
        QCOMPARE(import.shownRows(),
                 (QStringList{"[x] web1 | 127.0.13.1 | 22 | deploy | agent | New server. | ",
                              "[x] db1 | 127.0.13.2 | 22 | " + me + " | agent | New server. | ",
                              "    web1 | 127.0.13.1 | 22 | ops | password, own password | Skipped: The address "
                              "127.0.13.1 is already imported by web1 (" +
                                  config + "). Its address is the HostName ~/.ssh/config gives web1. | ",
                              "[x] 127.0.13.3 | 127.0.13.3 | 22 | " + me + " | agent | New server. | "}));
        auto *wins = import.screen()->findChild<QCheckBox *>(QStringLiteral("inventoryWinsCheckBox"));
        QVERIFY(wins->isEnabled());
        wins->click();
        QCOMPARE(import.shownRows().first(),
                 QStringLiteral("[x] web1 | 127.0.13.1 | 22 | ops | password, own password | New server. Its address "
                                "is the HostName ~/.ssh/config gives web1. | "));
        QVERIFY(import.shownRows().at(2).startsWith(
            QStringLiteral("    web1 | 127.0.13.1 | 22 | deploy | agent | Skipped")));
        import.screen()->findChild<QCheckBox *>(QStringLiteral("sshConfigCheckBox"))->click();
        QVERIFY(!wins->isEnabled());
        QCOMPARE(import.rows()->rowCount(), 2);
        // The row's own password is enough: the shared field is not asked.
        QVERIFY(!import.screen()->findChild<QLineEdit *>(QStringLiteral("loginPasswordEdit"))->isEnabled());

        import.import();

        QCOMPARE(m_app->lastMessage(), QStringLiteral("Servers added: 2, servers updated: 0."));
        QCOMPARE(storedAddresses(), (QStringList{"127.0.13.1", "127.0.13.3"}));
        QCOMPARE(keyringEntry(QStringLiteral("127.0.13.1")), std::optional(QStringLiteral("inventory-pw")));
    }

    // Whatever a file holds, the screen names the file and line, and the rest still imports.
    void badInput_namedByFileAndLine_theRestImports_data() {
        QTest::addColumn<HomeFiles>("files");
        QTest::addColumn<QString>("inventory");    // chosen in the dialog; relative paths under the home folder
        QTest::addColumn<QStringList>("problems"); // the start of each problem listed
        QTest::addColumn<QStringList>("stored");
        const QByteArray good = "Host good\n    HostName 127.0.30.1\n";
        QTest::newRow("a file that cannot be read")
            << HomeFiles{{".ssh/config", good}} << "/proc/self/mem"
            << QStringList{"/proc/self/mem: The file cannot be read: "} << QStringList{"127.0.30.1"};
        QTest::newRow("a line that cannot be parsed")
            << HomeFiles{{".ssh/config", good},
                         {"inventory/hosts.ini", "[web]\n127.0.30.2\n127.0.30.3 ansible_user=\"x\n127.0.30.4\n"}}
            << "inventory/hosts.ini" << QStringList{"~/inventory/hosts.ini line 3: A quote is opened and not closed."}
            << QStringList{"127.0.30.1", "127.0.30.2", "127.0.30.4"};
        QTest::newRow("an Include loop")
            << HomeFiles{{".ssh/config", "Include loop.conf\n" + good}, {".ssh/loop.conf", "Include config\n"}} << ""
            << QStringList{"~/.ssh/loop.conf line 1: Include config reads ~/.ssh/config, which is already being read: "
                           "a loop, not followed."}
            << QStringList{"127.0.30.1"};
        QTest::newRow("a keyword ssh does not know, passed over for one host alone")
            << HomeFiles{{".ssh/config", "Host good\n    IgnoreUnknown colour\n    HostName 127.0.30.1\n"
                                         "Host bad\n    HostName 127.0.30.9\nHost *\n    Colour blue\n"}}
            << "" << QStringList{"~/.ssh/config line 7: Bad configuration option: colour"} << QStringList{"127.0.30.1"};
        QTest::newRow("a file over 10 MB")
            << HomeFiles{{".ssh/config", good}, {"inventory/big.ini", QByteArray(10 * 1024 * 1024 + 1, '#')}}
            << "inventory/big.ini"
            << QStringList{"~/inventory/big.ini: The file is larger than 10 MB, more than any list of servers; it was "
                           "not read."}
            << QStringList{"127.0.30.1"};
        QTest::newRow("a port out of range")
            << HomeFiles{{".ssh/config", good}, {"inventory/hosts.ini", "127.0.30.5 ansible_port=70000\n127.0.30.6\n"}}
            << "inventory/hosts.ini"
            << QStringList{"~/inventory/hosts.ini line 1: The port 70000 is no port number (1 to 65535)."}
            << QStringList{"127.0.30.1", "127.0.30.6"};
    }
    void badInput_namedByFileAndLine_theRestImports() {
        QFETCH(HomeFiles, files);
        QFETCH(QString, inventory);
        QFETCH(QStringList, problems);
        QFETCH(QStringList, stored);
        const ImportUnderTest import = openImport(files);
        if (!inventory.isEmpty())
            import.chooseInventory(inventory.startsWith(u'/') ? inventory : home() + QLatin1Char('/') + inventory);
        const QStringList shown = import.shownProblems();
        QCOMPARE(shown.size(), problems.size());
        for (qsizetype i = 0; i < problems.size(); ++i)
            QVERIFY2(shown.at(i).startsWith(problems.at(i)), qPrintable(shown.at(i)));
        import.import();
        QCOMPARE(storedAddresses(), stored);
    }

    // Closing the screen stops an import after the server being stored; what was stored stays.
    void closingTheScreen_stopsTheImportAfterTheServerBeingStored() {
        QByteArray config;
        for (int i = 1; i <= 5; ++i)
            config += QStringLiteral("Host h%1\n    HostName 127.0.41.%1\n").arg(i).toUtf8();
        const ImportUnderTest import = openImport({{".ssh/config", config}});
        // The screen is deleted in the middle of the case, so it is held by a pointer that turns
        // null when that happens.
        const QPointer<ImportServers> screen = import.screen();
        auto *progress = screen->findChild<QProgressBar *>(QStringLiteral("importProgressBar"));
        // The value is the number of servers done, so the click falls between two servers. The
        // connection ends with the progress bar and needs no disconnect.
        connect(progress, &QProgressBar::valueChanged, this, [screen](int done) {
            if (done == 1) // h2 is being stored now
                AppUnderTest::click(screen, "backButton");
        });
        AppUnderTest::click(screen, "importButton");
        QTRY_VERIFY(!screen);
        // h2 may be written after the screen has gone, so the store is polled and not read once.
        QTRY_COMPARE(storedAddresses(), (QStringList{"127.0.41.1", "127.0.41.2"}));
        // The keychain library runs its jobs in order: once a later write is done, an h3 would be stored.
        awaitTask(testStore().updateServerList(QStringLiteral("127.0.41.9"), QStringLiteral("22"), QStringLiteral("u"),
                                               QStringLiteral("p")));
        QCOMPARE(storedAddresses(), (QStringList{"127.0.41.1", "127.0.41.2", "127.0.41.9"}));
        QCOMPARE(m_app->navigator()->routeNames().last(), QStringLiteral("add remote server"));
        // A stopped import reports nothing: no summary and no error reaches the operator.
        QVERIFY(m_app->messages().isEmpty());
    }

    // The keyring locks in the middle of an import: the servers stored before stay, the one it refused
    // is not stored at all (no record without its password), the rest are not tried, and the screen
    // says which and keeps their ticks for another try. Last: it leaves the suite's keyring locked.
    void keyringRefusesMidway_theServersBeforeStayAndTheRestAreNamed() {
        QByteArray config;
        for (int i = 1; i <= 5; ++i)
            config += QStringLiteral("Host h%1\n    HostName 127.0.40.%1\n").arg(i).toUtf8();
        const ImportUnderTest import = openImport({{".ssh/config", config}});
        auto *progress = import.screen()->findChild<QProgressBar *>(QStringLiteral("importProgressBar"));
        connect(progress, &QProgressBar::valueChanged, this, [](int done) {
            if (done != 2)
                return;
            const QString notLocked = lockKeyring();
            QVERIFY2(notLocked.isEmpty(), qPrintable(notLocked));
        });

        import.import();

        QCOMPARE(storedAddresses(), (QStringList{"127.0.40.1", "127.0.40.2"}));
        const QString said = m_app->lastMessage();
        QVERIFY2(said.startsWith(QStringLiteral("h3 (127.0.40.3) was not imported: The password for 127.0.40.3 could "
                                                "not be stored in the desktop's secret store (")),
                 qPrintable(said));
        QVERIFY2(said.endsWith(QStringLiteral("Unlock the keyring and try again. The 2 ticked servers after it were "
                                              "not tried. Servers added: 2, servers updated: 0.")),
                 qPrintable(said));
        QCOMPARE(import.text("importOutcomeLabel"), said);
        const QStringList rows = import.shownRows();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rows.at(i).startsWith(QStringLiteral("[x] ")), i >= 2);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// below, after the declaration.
VELKORA_TEST_MAIN(TestImportServers, QApplication)
#include "tst_ImportServers.moc"
