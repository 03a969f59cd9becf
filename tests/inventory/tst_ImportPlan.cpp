#include "TestMain.h"
#include "inventory/ImportPlan.h"

#include <QCoreApplication>

namespace {

// "-" for a password login, "agent", or a key file's path.
LoginMethod login(const QString &word) {
    // Any word other than these two is taken as a key file's path, so a typing error in a row
    // becomes a path and not an error.
    return word == u"-"       ? LoginMethod::password()
           : word == u"agent" ? LoginMethod::agent()
                              : LoginMethod::keyFileAt(word);
}

// "name address port user login" (the login as login() reads it; "skip" and a reason after it skip it;
// "via=ADDRESS" or "direct" after it say the way to it, which it leaves unsaid without them; "[web,eu]" at
// the end gives it groups).
FoundHost foundHost(QString text, int line) {
    FoundHost host;
    if (const qsizetype open = text.indexOf(QLatin1String(" [")); open > 0) {
        host.groups = text.mid(open + 2).chopped(1).split(QLatin1Char(','));
        text.truncate(open);
    }
    const QStringList words = text.split(QLatin1Char(' '));
    host.name = words.at(0);
    host.address = words.at(1);
    host.port = words.at(2).toInt();
    host.userName = words.at(3);
    host.login = login(words.at(4));
    host.source = {QStringLiteral("/home/u/.ssh/config"), line};
    const QString way = words.value(5);
    if (way.startsWith(u"via="))
        host.jumpHost = way.mid(4);
    else if (way == u"direct")
        host.jumpHost = QString();
    else if (words.size() > 5)
        host.skipReason = words.mid(6).join(QLatin1Char(' '));
    return host;
}

// "address port user login [via=JUMP HOST] [name [groups]]", the login as foundHost() writes it, the groups
// as "web,eu".
KnownServer knownServer(const QString &text) {
    QStringList words = text.split(QLatin1Char(' '));
    QString jumpHost;
    if (words.size() > 4 && words.at(4).startsWith(u"via="))
        jumpHost = words.takeAt(4).mid(4);
    return {words.at(0),
            words.at(1),
            words.at(2),
            login(words.at(3)),
            jumpHost,
            words.value(4),
            words.size() > 5 ? words.at(5).split(QLatin1Char(',')) : QStringList()};
}

// The switch has no default, so a compiler can warn when an action is added and not handled here.
QString actionText(ImportAction action) {
    switch (action) {
    case ImportAction::Add:
        return QStringLiteral("add");
    case ImportAction::Update:
        return QStringLiteral("update");
    case ImportAction::Unchanged:
        return QStringLiteral("unchanged");
    case ImportAction::Skip:
        return QStringLiteral("skip");
    }
    return {};
}

} // namespace

class TestImportPlan : public QObject {
    Q_OBJECT

private slots:
    void planImport_comparesWithTheStoredServers_data() {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("new hosts") << QStringList{"a 127.0.0.1 22 root agent", "b 127.0.0.2 2222 ops -"}
                                   << QStringList{"127.0.0.9 22 root -"} << QStringList{"a add", "b add"};
        QTest::newRow("stored with other values")
            << QStringList{"a 127.0.0.1 2222 root /home/u/.ssh/id_ed25519", "b 127.0.0.2 22 ops agent"}
            << QStringList{"127.0.0.1 22 root agent a", "127.0.0.2 22 admin - b"}
            << QStringList{"a update: port 22 -> 2222; login agent -> /home/u/.ssh/id_ed25519",
                           "b update: user admin -> ops; login password -> agent"};
        QTest::newRow("stored with these values") << QStringList{"a 127.0.0.1 22 root agent", "b 127.0.0.2 22 root -"}
                                                  << QStringList{"127.0.0.1 22 root agent a", "127.0.0.2 22 root - b"}
                                                  << QStringList{"a unchanged", "b unchanged"};
        QTest::newRow("stored with another way; an inventory's host says none")
            << QStringList{"a 127.0.0.1 22 root agent via=127.0.0.5", "b 127.0.0.2 22 root agent direct",
                           "c 127.0.0.3 22 root agent", "d 127.0.0.4 22 root agent via=127.0.0.5"}
            << QStringList{"127.0.0.1 22 root agent a", "127.0.0.2 22 root agent via=127.0.0.5 b",
                           "127.0.0.3 22 root agent via=127.0.0.5 c", "127.0.0.4 22 root agent via=127.0.0.5 d"}
            << QStringList{"a update: way direct -> through 127.0.0.5", "b update: way through 127.0.0.5 -> direct",
                           "c unchanged", "d unchanged"};
        QTest::newRow("the same address twice: the first counts")
            << QStringList{"a 127.0.0.1 22 root agent", "b 127.0.0.1 2222 root agent", "c 127.0.0.1 22 x agent"}
            << QStringList{}
            << QStringList{"a add",
                           "b skip: The address 127.0.0.1 is already imported by a (/home/u/.ssh/config line 1).",
                           "c skip: The address 127.0.0.1 is already imported by a (/home/u/.ssh/config line 1)."};
        QTest::newRow("a skipped host keeps its reason and claims no address")
            << QStringList{"jump 127.0.0.1 22 root agent skip its ProxyCommand is not supported",
                           "direct 127.0.0.1 22 root agent"}
            << QStringList{} << QStringList{"jump skip: its ProxyCommand is not supported", "direct add"};
        QTest::newRow("an address stored twice is compared with its first record")
            << QStringList{"a 127.0.0.1 22 root agent"}
            << QStringList{"127.0.0.1 22 root agent a", "127.0.0.1 2200 root agent"} << QStringList{"a unchanged"};
        // A stored server takes the name and groups it lacks, and keeps those it has.
        QTest::newRow("a stored server without a name or groups takes them")
            << QStringList{"web3 127.0.0.1 22 root agent [prod,web]", "127.0.0.2 127.0.0.2 22 root agent [db]",
                           "db1 127.0.0.3 2222 root agent [db]"}
            << QStringList{"127.0.0.1 22 root agent", "127.0.0.2 22 root agent mine", "127.0.0.3 22 root agent"}
            << QStringList{"web3 update: name: web3; groups: prod, web", "127.0.0.2 update: groups: db",
                           "db1 update: port 22 -> 2222; name: db1; groups: db"};
        QTest::newRow("a stored server keeps its own name and groups")
            << QStringList{"web3 127.0.0.1 22 root agent [prod,web]", "127.0.0.2 127.0.0.2 22 root agent"}
            << QStringList{"127.0.0.1 22 root agent mine ops", "127.0.0.2 22 root agent"}
            << QStringList{"web3 unchanged", "127.0.0.2 unchanged"};
        QTest::newRow("addresses are exact texts") << QStringList{"a Host.example 22 root agent"}
                                                   << QStringList{"host.example 22 root agent"} << QStringList{"a add"};
    }
    void planImport_comparesWithTheStoredServers() {
        QFETCH(QStringList, found);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, rows);
        QList<FoundHost> hosts;
        for (const QString &text : found)
            hosts.append(foundHost(text, int(hosts.size()) + 1));
        QList<KnownServer> servers;
        for (const QString &text : stored)
            servers.append(knownServer(text));

        const QList<PlannedRow> plan = planImport(hosts, servers);

        QStringList texts;
        for (const PlannedRow &row : plan) {
            QString text = row.host.name + QLatin1Char(' ') + actionText(row.action);
            if (!row.changes.isEmpty())
                text += QStringLiteral(": ") + row.changes.join(QStringLiteral("; "));
            if (!row.reason.isEmpty())
                text += QStringLiteral(": ") + row.reason;
            texts.append(text);
            // What it would change is the operator's to tick, unless it only fills in a name or groups.
            QCOMPARE(row.tickedAtFirst(), row.action == ImportAction::Add || (row.action == ImportAction::Update &&
                                                                              !row.changes.join(u';').contains(u"->")));
            QCOMPARE(row.tickable(), row.action == ImportAction::Add || row.action == ImportAction::Update);
        }
        QCOMPARE(texts, rows);
    }

    // What a row stores: the found name and groups, or a stored server's own.
    void planImport_namesAndGroupsStored() {
        const QList<PlannedRow> plan =
            planImport({foundHost(QStringLiteral("web3 127.0.0.1 22 root agent [prod, web ,prod]"), 1),
                        foundHost(QStringLiteral("db1 127.0.0.2 22 root agent [db]"), 2)},
                       {knownServer(QStringLiteral("127.0.0.2 22 root agent mine ops,eu"))});
        QCOMPARE(plan.at(0).name, QStringLiteral("web3"));
        QCOMPARE(plan.at(0).groups, (QStringList{"prod", "web"}));
        QCOMPARE(plan.at(1).name, QStringLiteral("mine"));
        QCOMPARE(plan.at(1).groups, (QStringList{"ops", "eu"}));
    }
};

VELKORA_TEST_MAIN(TestImportPlan, QCoreApplication)
#include "tst_ImportPlan.moc"
