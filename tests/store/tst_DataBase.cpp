#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "store/DataBase.h"
#include "store/RecordCodec.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

// Operations on a store, written as "op|arg|arg..." so that case tables stay readable.
static void runOperation(DataBase &db, const QString &operation) {
    const QStringList words = operation.split(QLatin1Char('|'));
    const QString &name = words.first();
    if (name == QLatin1String("server"))
        awaitTask(db.updateServerList(words.at(1), words.at(2), words.at(3), words.at(4)));
    else if (name == QLatin1String("keyServer")) // then "agent", a key file, or "password"; a display name may follow
        awaitTask(db.updateServer(words.at(1), words.at(2), words.at(3), words.at(4),
                                  words.at(5) == QLatin1String("agent")      ? LoginMethod::agent()
                                  : words.at(5) == QLatin1String("password") ? LoginMethod::password()
                                                                             : LoginMethod::keyFileAt(words.at(5)),
                                  words.value(6)));
    else if (name == QLatin1String("service"))
        awaitTask(db.updateServiceList(words.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts), words.at(2)));
    else if (name == QLatin1String("deleteServer"))
        awaitTask(db.deleteServer(words.at(1)));
    else if (name == QLatin1String("deleteService"))
        awaitTask(db.deleteServiceFromServer(words.at(1), words.at(2)));
    else if (name == QLatin1String("records"))
        awaitTask(db.serverRecords());
    else if (name == QLatin1String("logins"))
        db.storedLogins();
    else if (name == QLatin1String("login"))
        awaitTask(db.serverLogin(words.at(1)));
    else
        QFAIL(qPrintable(QStringLiteral("unknown operation ") + name));
}

// Returns the password that the keyring holds for an address. An absent entry prints nothing and
// so comes back as an empty string, which is why the tests compare with QString() to show that an
// entry is gone; an entry with an empty password would look the same.
static QString lookUpSecret(const QString &address, const QString &service = QStringLiteral("Velkora")) {
    QProcess lookup;
    // Asking from another process means the answer comes from the keyring, not from anything the
    // DataBase under test keeps in memory. The attributes select the entry, so they must match the
    // ones it was stored with.
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("user"), address, QStringLiteral("server"), service,
                  QStringLiteral("type"), QStringLiteral("plaintext")});
    lookup.waitForFinished(10000);
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

// A key file's passphrase as the operator finds it with secret-tool.
static QString lookUpPassphrase(const QString &keyFile) {
    // The "server" attribute differs from the one used for passwords, so a passphrase and a server
    // password stay two entries even when the path and the address are the same text.
    return lookUpSecret(keyFile, QStringLiteral("Velkora SSH key passphrase"));
}

static QString dumped(const Json &value) {
    return QString::fromStdString(value.dump());
}

// Statuses are compared in their stored JSON form, so a comparison covers exactly what RecordCodec
// writes, and a failed one shows readable text.
static QStringList dumped(const QList<ServerStatus> &values) {
    QStringList texts;
    for (const ServerStatus &value : values)
        texts.append(dumped(RecordCodec::toJson(value)));
    return texts;
}

// A JSON text of lists nested this deep, inside `before` and `after`.
static QString nestedLists(int depth, const QString &before, const QString &after) {
    return before + QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']')) + after;
}

// A text the JSON reader refuses beyond syntax, and how the store's message says so.
struct UndecodableText {
    const char *name;
    QString text;
    QString reason;
};

// Numbers no double holds, and nesting so deep that copying or writing the value would overflow the
// stack, each inside `before` and `after`.
static QList<UndecodableText> undecodableTexts(const QString &before, const QString &after) {
    const QString invalid = QStringLiteral("is not valid JSON");
    return {{"a number too large", before + QStringLiteral("1e400") + after, invalid},
            {"a negative number too large", before + QStringLiteral("-1e400") + after, invalid},
            {"lists nested a hundred thousand deep", nestedLists(100000, before, after),
             QStringLiteral("is nested deeper than 100 levels")}};
}

// The server records as raw texts, so that key order, spacing and unknown keys are compared too.
// value() throws when no list is stored, so call this only where the initial file or an operation
// has created one.
static QStringList serverTexts(DataBase &db) {
    return DataBaseTestAccess::prefs(db).stringList(DataBase::appServersList).value();
}

class TestDataBase : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir and therefore destroyed before it: the store must be gone before its
    // folder is deleted.
    std::unique_ptr<DataBase> m_db;

    // A store over a preferences file that holds `content` (none when empty).
    DataBase &storeWith(const QByteArray &content = {}) {
        // The old store goes first for the same reason: replacing m_dir deletes the old folder.
        // Any reference returned by an earlier call is dead from here on.
        m_db.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        // Empty content creates no file at all, which is not the same start as a file with an
        // empty server list.
        if (!content.isEmpty()) {
            // The file object ends with this block, which flushes and closes it before the
            // DataBase below reads the path.
            QFile file(preferencesPath());
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        m_db = std::make_unique<DataBase>(m_dir->path());
        // init() may already change the file: a password found in a record is moved into the
        // keyring before the test's first own operation.
        awaitTask(m_db->init());
        return *m_db;
    }
    QString preferencesPath() const { return m_dir->path() + QStringLiteral("/preferences.json"); }
    // Preference writes can reach the disk after the call that caused them, so they are waited for
    // before reading. The "<missing>" text lets a test tell a file that was never written from one
    // with empty content.
    QByteArray storedFile() {
        DataBaseTestAccess::prefs(*m_db).waitForWrites();
        return readTextFile(preferencesPath(), QByteArrayLiteral("<missing>"));
    }

private slots:
    void emptyStore_readsEmptyAndDeletesWriteNothing() {
        DataBase &db = storeWith();
        QVERIFY(awaitTask(db.serverRecords()).isEmpty());
        QVERIFY(awaitTask(db.fetchData()).isEmpty());
        // Deleting what is not there must not even create the file, hence the "<missing>" expected
        // after both deletions.
        awaitTask(db.deleteServer(QStringLiteral("127.0.0.1")));
        awaitTask(db.deleteServiceFromServer(QStringLiteral("127.0.0.1"), QStringLiteral("nginx")));
        QCOMPARE(storedFile(), QByteArrayLiteral("<missing>"));
        // Adding a service differs from deleting: no record has this address, yet the list is
        // written back, so the file now exists with an empty server list.
        awaitTask(db.updateServiceList({QStringLiteral("127.0.0.1")}, QStringLiteral("nginx")));
        QCOMPARE(storedFile(), preferencesFile({}));
    }

    void serverOperations_storeExactTexts_data() {
        QTest::addColumn<QByteArray>("initialFile");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("expectedRecords");

        const QByteArray none;
        QTest::newRow("new server") << none << QStringList{"server|127.0.0.1|22|admin|pw"}
                                    << QStringList{
                                           R"({"ipAddress":"127.0.0.1","port":"22","userName":"admin","services":[]})"};
        QTest::newRow("same address replaces login, keeps services and place")
            << none << QStringList{"server|a|22|u1|p", "server|b|22|u|p", "service|a|nginx", "server|a|2222|u2|q"}
            << QStringList{R"({"ipAddress":"a","port":"2222","userName":"u2","services":["nginx"]})",
                           R"({"ipAddress":"b","port":"22","userName":"u","services":[]})"};
        QTest::newRow("case and spaces make different servers")
            << none << QStringList{"server|Host|22|u|p", "server|host|22|u|p", "server| host |22|u|p"}
            << QStringList{R"({"ipAddress":"Host","port":"22","userName":"u","services":[]})",
                           R"({"ipAddress":"host","port":"22","userName":"u","services":[]})",
                           R"({"ipAddress":" host ","port":"22","userName":"u","services":[]})"};
        QTest::newRow("replacing drops a stored password key, keeps other keys in place")
            << preferencesFile({QStringLiteral(R"({"ipAddress":"c","password":"old","extra":1})")})
            << QStringList{"server|c|22|u|p"}
            << QStringList{R"({"ipAddress":"c","extra":1,"port":"22","userName":"u"})"};
        QTest::newRow("service added to one of two, existing name kept once, unknown address skipped")
            << none << QStringList{"server|a|22|u|p", "server|b|22|u|p", "service|a|nginx", "service|x,a,b|nginx"}
            << QStringList{R"({"ipAddress":"a","port":"22","userName":"u","services":["nginx"]})",
                           R"({"ipAddress":"b","port":"22","userName":"u","services":["nginx"]})"};
        QTest::newRow("delete server") << none << QStringList{"server|a|22|u|p", "server|b|22|u|p", "deleteServer|a"}
                                       << QStringList{R"({"ipAddress":"b","port":"22","userName":"u","services":[]})"};
        QTest::newRow("delete first occurrence of a service")
            << preferencesFile({QStringLiteral(R"({"ipAddress":"a","services":["x","y","x"]})")})
            << QStringList{"deleteService|a|x"} << QStringList{R"({"ipAddress":"a","services":["y","x"]})"};
        QTest::newRow("delete a service the server lacks rewrites the list unchanged")
            << preferencesFile({QStringLiteral(R"({ "ipAddress" : "a", "services" : ["y"] })")})
            << QStringList{"deleteService|a|x"} << QStringList{R"({"ipAddress":"a","services":["y"]})"};
        QTest::newRow("delete a service where the services list is missing")
            << preferencesFile({QStringLiteral(R"({"ipAddress":"a"})")}) << QStringList{"deleteService|a|x"}
            << QStringList{R"({"ipAddress":"a"})"};
        QTest::newRow("key file server: sshKey after services, sudo's password in the keyring")
            << none << QStringList{"keyServer|a|22|u||/home/op/.ssh/id_ed25519"}
            << QStringList{
                   R"({"ipAddress":"a","port":"22","userName":"u","services":[],"sshKey":"/home/op/.ssh/id_ed25519"})"};
        QTest::newRow("password server through the login choice: no sshKey")
            << none << QStringList{"keyServer|a|22|u|p|password"}
            << QStringList{R"({"ipAddress":"a","port":"22","userName":"u","services":[]})"};
        QTest::newRow("sshKey kept through services added and deleted and a server update")
            << none << QStringList{"keyServer|a|22|u||agent", "server|b|22|u|p",   "service|a,b|web", "service|a|db",
                                   "deleteService|a|web",     "server|a|2222|v|p2"}
            << QStringList{R"({"ipAddress":"a","port":"2222","userName":"v","services":["db"],"sshKey":"agent"})",
                           R"({"ipAddress":"b","port":"22","userName":"u","services":["web"]})"};
        QTest::newRow("a new key keeps its place, a password login takes it away")
            << none
            << QStringList{"keyServer|a|22|u||agent", "keyServer|a|22|u||/k2", "keyServer|b|22|u||/k1",
                           "keyServer|b|22|u|p|password"}
            << QStringList{R"({"ipAddress":"a","port":"22","userName":"u","services":[],"sshKey":"/k2"})",
                           R"({"ipAddress":"b","port":"22","userName":"u","services":[]})"};
        QTest::newRow("a key given to a stored password server goes last")
            << preferencesFile({QStringLiteral(R"({"ipAddress":"c","services":[],"extra":1})")})
            << QStringList{"keyServer|c|22|u||agent"}
            << QStringList{R"({"ipAddress":"c","services":[],"extra":1,"port":"22","userName":"u","sshKey":"agent"})"};
        QTest::newRow("a name goes after the login")
            << none << QStringList{"keyServer|a|22|u||agent|web3", "keyServer|b|22|u|p|password|db 1"}
            << QStringList{
                   R"({"ipAddress":"a","port":"22","userName":"u","services":[],"sshKey":"agent","name":"web3"})",
                   R"({"ipAddress":"b","port":"22","userName":"u","services":[],"name":"db 1"})"};
        QTest::newRow("a stored name keeps its place through services, updates and a new key")
            << preferencesFile(
                   {QStringLiteral(R"({"ipAddress":"a","port":"22","userName":"u","services":[],"name":"web3"})")})
            << QStringList{"service|a|nginx", "server|a|2222|v|p", "keyServer|a|2222|v||agent|web3"}
            << QStringList{
                   R"({"ipAddress":"a","port":"2222","userName":"v","services":["nginx"],"name":"web3","sshKey":"agent"})"};
        QTest::newRow("an empty name takes the stored one away")
            << none << QStringList{"keyServer|a|22|u||agent|web3", "keyServer|a|22|u||agent|"}
            << QStringList{R"({"ipAddress":"a","port":"22","userName":"u","services":[],"sshKey":"agent"})"};
        QTest::newRow("a name is kept as one line of at most 64 characters")
            << none << QStringList{QStringLiteral("keyServer|a|22|u||agent| web\n3 ") + QString(70, u'x')}
            << QStringList{QStringLiteral(R"({"ipAddress":"a","port":"22","userName":"u","services":[],)"
                                          R"("sshKey":"agent","name":"web 3 %1"})")
                               .arg(QString(58, u'x'))};
    }
    void serverOperations_storeExactTexts() {
        QFETCH(QByteArray, initialFile);
        QFETCH(QStringList, operations);
        QFETCH(QStringList, expectedRecords);
        DataBase &db = storeWith(initialFile);
        for (const QString &operation : operations)
            runOperation(db, operation);
        QCOMPARE(serverTexts(db), expectedRecords);

        // What reached the disk is what a new process reads.
        m_db.reset();
        DataBase reopened(m_dir->path());
        awaitTask(reopened.init());
        QCOMPARE(serverTexts(reopened), expectedRecords);
    }

    void brokenStoredText_failsAndWritesNothing_data() {
        QTest::addColumn<QByteArray>("initialFile");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("reason");
        const QString fine = QStringLiteral(R"({"ipAddress":"a","services":[]})");
        const QByteArray notJson = preferencesFile({fine, QStringLiteral(R"(not json)")});
        const QByteArray notObject = preferencesFile({QStringLiteral(R"([1,2])")});
        const QByteArray noServices = preferencesFile({QStringLiteral(R"({"ipAddress":"a"})")});
        const QString invalid = QStringLiteral("Stored server record number 2 is not valid JSON");
        QTest::newRow("add server over invalid JSON") << notJson << "server|b|22|u|p" << invalid;
        QTest::newRow("add service over invalid JSON") << notJson << "service|a|nginx" << invalid;
        QTest::newRow("delete server over a record that is no object") << notObject << "deleteServer|a"
                                                                       << "is not a JSON object";
        QTest::newRow("delete service over invalid JSON") << notJson << "deleteService|a|x" << invalid;
        QTest::newRow("add service to a record without services") << noServices << "service|a|nginx"
                                                                  << "has no list of services";
        QTest::newRow("key server with a relative key file") << preferencesFile({fine}) << "keyServer|b|22|u||id_rsa"
                                                             << "not an absolute path";
        // The reader's refusals beyond syntax fail every read and change as a record that is not JSON does.
        const QString record = QStringLiteral("Stored server record number 2 ");
        for (const auto &[where, before, after] :
             {std::tuple{"the whole record", QString(), QString()},
              std::tuple{"inside a record", QStringLiteral(R"({"ipAddress":"b","port":)"), QStringLiteral("}")}}) {
            for (const UndecodableText &undecodable : undecodableTexts(before, after)) {
                for (const char *operation : {"server|b|22|u|p", "service|a|nginx", "deleteServer|a",
                                              "deleteService|a|x", "records", "logins", "login|a"})
                    QTest::addRow("%s, %s: %s", undecodable.name, where, operation)
                        << preferencesFile({fine, undecodable.text}) << operation << record + undecodable.reason;
            }
        }
    }
    void brokenStoredText_failsAndWritesNothing() {
        QFETCH(QByteArray, initialFile);
        QFETCH(QString, operation);
        QFETCH(QString, reason);
        DataBase &db = storeWith(initialFile);
        const QStringList before = serverTexts(db);
        try {
            runOperation(db, operation);
            QFAIL("the operation read past a broken record");
        } catch (const VelkoraError &failure) {
            QVERIFY2(failure.message().contains(reason), qPrintable(failure.message()));
        }
        QCOMPARE(serverTexts(db), before);
        QCOMPARE(storedFile(), initialFile);
    }

    // The wipe must work on a list that cannot be read too: it removes what it cannot decode.
    void wipe_removesRecordsThatCannotBeDecoded_data() {
        QTest::addColumn<QString>("record");
        for (const UndecodableText &undecodable : undecodableTexts({}, {}))
            QTest::newRow(undecodable.name) << undecodable.text;
    }
    void wipe_removesRecordsThatCannotBeDecoded() {
        QFETCH(QString, record);
        DataBase &db = storeWith(preferencesFile({QStringLiteral(R"({"ipAddress":"a","services":[]})"), record}));
        awaitTask(db.clearDatabase());
        QCOMPARE(storedFile(), QByteArrayLiteral("{}"));
    }

    void brokenSnapshot_isReplacedByTheNextMerge_data() {
        QTest::addColumn<QByteArray>("snapshot");
        QTest::newRow("not JSON") << QByteArray("[{");
        QTest::newRow("not an array") << QByteArray(R"({"serverIp":"a"})");
        QTest::newRow("array of non-objects") << QByteArray(R"([1])");
        for (const UndecodableText &undecodable :
             undecodableTexts(QStringLiteral(R"([{"serverIp":"a","serverState":"online","serviceList":[],"x":)"),
                              QStringLiteral("}]")))
            QTest::newRow(undecodable.name) << undecodable.text.toUtf8();
    }
    // The snapshot is only the last survey's result: a broken one is reported and replaced, while the
    // server list beside it is never touched.
    void brokenSnapshot_isReplacedByTheNextMerge() {
        QFETCH(QByteArray, snapshot);
        const QStringList servers{QStringLiteral("{\"ipAddress\":\"a\"}")};
        const QByteArray file = preferencesFile(servers, QString::fromUtf8(snapshot));
        DataBase &db = storeWith(file);
        QVERIFY_THROWS_EXCEPTION(VelkoraError, awaitTask(db.fetchData()));
        QCOMPARE(storedFile(), file);
        QSignalSpy replaced(&db, &DataBase::snapshotReplaced);
        awaitTask(db.saveOrUpdateServersData({ServerStatus{QStringLiteral("a"), ServerState::Offline, {}}}));
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(
            storedFile(),
            preferencesFile(servers, QStringLiteral(R"([{"serverIp":"a","serverState":"offline","serviceList":[]}])")));
    }

    // The merged snapshot holds only the incoming servers: a stored server missing from the new
    // survey is dropped. Those already stored keep their stored order and new ones follow, so a,b
    // merged with b,x,a gives a,b and then x.
    void saveOrUpdateServersData_merges_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("incoming");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("into nothing") << QStringList{} << QStringList{"a", "b"} << QStringList{"a", "b"};
        QTest::newRow("one over three") << QStringList{"a", "b", "c"} << QStringList{"b"} << QStringList{"b"};
        QTest::newRow("C,D over A,B,C") << QStringList{"a", "b", "c"} << QStringList{"c", "d"} << QStringList{"c", "d"};
        QTest::newRow("stored order wins for known servers")
            << QStringList{"a", "b"} << QStringList{"b", "x", "a"} << QStringList{"a", "b", "x"};
        // Both names stand for server a, because entry() takes only the first letter as the
        // address. One entry remains, with the content of the later one.
        QTest::newRow("same server twice: the later, once")
            << QStringList{} << QStringList{"a", "a2"} << QStringList{"a2"};
    }
    void saveOrUpdateServersData_merges() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, incoming);
        QFETCH(QStringList, expected);
        // An entry "a2" is a second, different entry for server "a".
        auto entry = [](const QString &name, const char *generation) {
            // The service name carries the origin of the entry, such as "old-b" or "new-b".
            // Expected entries are all built with "new-", so a merge that got the order right but
            // kept the stored content would still fail.
            return ServerStatus{name.left(1),
                                ServerState::Online,
                                {ServiceStatus{QLatin1String(generation) + name, ServiceState::Active, {}}}};
        };
        DataBase &db = storeWith();
        QList<ServerStatus> first, second, wanted;
        for (const QString &name : stored)
            first.append(entry(name, "old-"));
        for (const QString &name : incoming)
            second.append(entry(name, "new-"));
        for (const QString &name : expected)
            wanted.append(entry(name, "new-"));
        // With nothing stored the first save is skipped, so that row merges into a store without
        // any snapshot instead of one with an empty array.
        if (!first.isEmpty())
            awaitTask(db.saveOrUpdateServersData(first));
        awaitTask(db.saveOrUpdateServersData(second));
        QCOMPARE(dumped(awaitTask(db.fetchData())), dumped(wanted));
    }

    // A survey merges a growing prefix of its servers, once a second; the store encodes only the entries
    // that changed since its last merge. Each step is "merge|a,b" (an entry per name: "a" active, "a!"
    // failed with systemd's words, "a~" active with words its state does not carry, "a-" offline),
    // "update|a" (one server's entry), "plant|TEXT" (the preferences get another snapshot) or "wipe". After
    // the last step, the stored file and the entries given must be those of a store that reads the file
    // as it was before that step and then takes the step.
    void snapshotMerges_matchAMergeIntoTheStoredText_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("a growing prefix") << QStringList{"merge|a", "merge|a,b", "merge|a,b,c,d"};
        QTest::newRow("entries that change between merges")
            << QStringList{"merge|a,b,c", "merge|a!,b,c-", "merge|a,b~,c-,d"};
        QTest::newRow("words the state does not carry, twice") << QStringList{"merge|a~,b", "merge|a~,b", "merge|a~"};
        QTest::newRow("fewer servers than merged before") << QStringList{"merge|a,b,c", "merge|c,a"};
        QTest::newRow("a snapshot planted between merges")
            << QStringList{"merge|a,b",
                           R"(plant|[{"serverIp":"b","serverState":"online","serviceList":[],"extra":1},)"
                           R"({"serverIp":"a","serverState":"offline","serviceList":[]}])",
                           "merge|a,b"};
        QTest::newRow("an unreadable snapshot planted between merges")
            << QStringList{"merge|a,b", "plant|[{", "merge|a,b"};
        QTest::newRow("a wipe between merges") << QStringList{"merge|a,b", "wipe", "merge|a,b"};
        QTest::newRow("one server's entry between merges")
            << QStringList{"merge|a,b", "update|b!", "update|c", "merge|a,b!,c"};
        QTest::newRow("one server's entry after a plant") << QStringList{
            "merge|a,b", R"(plant|[{"serverIp":"b","serverState":"online","serviceList":[]}])", "update|b"};
    }
    void snapshotMerges_matchAMergeIntoTheStoredText() {
        QFETCH(QStringList, steps);
        const auto entryOf = [](const QString &name) {
            ServiceStatus service{QStringLiteral("svc-") + name.left(1), ServiceState::Active, {}};
            if (name.endsWith(QLatin1Char('!')))
                service = {service.serviceName, ServiceState::Failed, QStringLiteral("failed (Result: exit-code)")};
            if (name.endsWith(QLatin1Char('~')))
                service.detail = QStringLiteral("active (running)");
            if (name.endsWith(QLatin1Char('-')))
                return ServerStatus{
                    name.left(1), ServerState::Offline, {{service.serviceName, ServiceState::Offline, {}}}};
            return ServerStatus{name.left(1), ServerState::Online, {service}};
        };
        const auto take = [&](DataBase &db, const QString &step) -> std::optional<QList<ServerStatus>> {
            const QString what = step.section(QLatin1Char('|'), 0, 0);
            const QString argument = step.section(QLatin1Char('|'), 1);
            if (what == QLatin1String("plant")) {
                DataBaseTestAccess::prefs(db).setString(DataBase::serversData, argument);
                return std::nullopt;
            }
            if (what == QLatin1String("wipe")) {
                awaitTask(db.clearDatabase());
                return std::nullopt;
            }
            QList<ServerStatus> entries;
            for (const QString &name : argument.split(QLatin1Char(',')))
                entries.append(entryOf(name));
            if (what == QLatin1String("update"))
                return awaitTask(db.updateServerStatus(entries.first()));
            return awaitTask(db.saveOrUpdateServersData(entries));
        };
        DataBase &db = storeWith();
        for (const QString &step : steps.mid(0, steps.size() - 1))
            take(db, step);
        const QByteArray before = storedFile();
        const std::optional<QList<ServerStatus>> given = take(db, steps.last());
        const QString stored = DataBaseTestAccess::prefs(db).string(DataBase::serversData).value();

        QTemporaryDir otherDir;
        QFile file(otherDir.path() + QStringLiteral("/preferences.json"));
        if (before != "<missing>") {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
            file.close();
        }
        auto fresh = std::make_unique<DataBase>(otherDir.path());
        awaitTask(fresh->init());
        const std::optional<QList<ServerStatus>> freshGiven = take(*fresh, steps.last());
        QCOMPARE(stored, DataBaseTestAccess::prefs(*fresh).string(DataBase::serversData).value());
        fresh.reset(); // its last write lands first
        QCOMPARE(storedFile(), readTextFile(file.fileName()));
        QCOMPARE(dumped(given.value()), dumped(freshGiven.value()));
        QVERIFY(given == freshGiven);
        QVERIFY(awaitTask(db.fetchData()) == *given);
        // What the store gives is what a store reads back from its file, words its state does not carry
        // left out.
        DataBase readBack(otherDir.path());
        awaitTask(readBack.init());
        QVERIFY(awaitTask(readBack.fetchData()) == *given);
    }

    void snapshot_storedAsCompactText() {
        DataBase &db = storeWith();
        // One service each that is active, failed with a detail, and offline, so the stored text
        // shows how the button text follows the state and that "serviceDetail" is written only
        // where there is one.
        const QList<ServerStatus> snapshot{
            {QStringLiteral("127.0.0.7"), ServerState::Online, {{QStringLiteral("nginx"), ServiceState::Active, {}}}},
            {QStringLiteral("127.0.0.8"),
             ServerState::Online,
             {{QStringLiteral("web"), ServiceState::Failed, QStringLiteral("failed (Result: exit-code)")}}},
            {QStringLiteral("127.0.0.9"), ServerState::Offline, {{QStringLiteral("db"), ServiceState::Offline, {}}}},
        };
        QCOMPARE(dumped(awaitTask(db.saveOrUpdateServersData(snapshot))), dumped(snapshot));
        // The piece with the detail text uses the raw string delimiter j, because exit-code)"
        // contains the very characters that would end a plain raw string.
        QCOMPARE(
            DataBaseTestAccess::prefs(db).string(DataBase::serversData).value(),
            QStringLiteral(
                R"([{"serverIp":"127.0.0.7","serverState":"online","serviceList":[{"serviceName":"nginx",)"
                R"("serviceState":"active","serviceButtonText":"   _Stop_    ","serviceButtonColor":)"
                R"("buttonColor","serviceIconColor":"iconColor"}]},)"
                R"({"serverIp":"127.0.0.8","serverState":"online","serviceList":[{"serviceName":"web",)"
                R"("serviceState":"failed","serviceButtonText":" × _Start_   ","serviceButtonColor":)"
                R"j("buttonColor","serviceIconColor":"iconColor","serviceDetail":"failed (Result: exit-code)"}]},)j"
                R"({"serverIp":"127.0.0.9","serverState":"offline","serviceList":[{"serviceName":"db",)"
                R"("serviceState":"offline","serviceButtonText":"offline","serviceButtonColor":)"
                R"("buttonColor","serviceIconColor":"iconColor"}]}])"));
        // Reading the text back must give the same statuses, detail included, so nothing is lost
        // between writing and reading.
        QCOMPARE(dumped(awaitTask(db.fetchData())), dumped(snapshot));
    }

    // Failed units found on a server that are not among its services, and why its list was not read in
    // full, follow its services under keys of their own; an entry without them is stored as before.
    void snapshot_keepsFoundUnitsApartFromTheServices() {
        DataBase &db = storeWith();
        ServerStatus server{
            QStringLiteral("127.0.0.7"),
            ServerState::Online,
            {{QStringLiteral("nginx"), ServiceState::Active, {}},
             {QStringLiteral("backup.service"), ServiceState::Failed, QStringLiteral("failed (failed)"), true}}};
        server.discoveryNote = QStringLiteral("1 line(s) were not what systemctl prints");
        const QList<ServerStatus> snapshot{server};
        QCOMPARE(dumped(awaitTask(db.saveOrUpdateServersData(snapshot))), dumped(snapshot));
        QCOMPARE(DataBaseTestAccess::prefs(db).string(DataBase::serversData).value(),
                 QStringLiteral(
                     R"([{"serverIp":"127.0.0.7","serverState":"online","serviceList":[{"serviceName":"nginx",)"
                     R"("serviceState":"active","serviceButtonText":"   _Stop_    ","serviceButtonColor":)"
                     R"("buttonColor","serviceIconColor":"iconColor"}],"failedUnits":[{"serviceName":"backup.service",)"
                     R"("serviceState":"failed","serviceButtonText":" × _Start_   ","serviceButtonColor":)"
                     R"j("buttonColor","serviceIconColor":"iconColor","serviceDetail":"failed (failed)"}],)j"
                     R"j("failedUnitsNote":"1 line(s) were not what systemctl prints"}])j"));
        const QList<ServerStatus> read = awaitTask(db.fetchData());
        QCOMPARE(read.value(0).services.size(), 2);
        QVERIFY(!read.value(0).services.at(0).discovered);
        QVERIFY(read.value(0).services.at(1).discovered);
        QCOMPARE(read.value(0).discoveryNote, server.discoveryNote);
    }

    // How a service boots follows its other keys, only where its status said it; a word no version wrote
    // reads as nothing known.
    void snapshot_bootStateFollowsTheOtherKeys() {
        DataBase &db = storeWith();
        const QList<ServerStatus> snapshot{
            {QStringLiteral("127.0.0.7"),
             ServerState::Online,
             {{QStringLiteral("nginx"),
               ServiceState::Active,
               {},
               false,
               BootState{UnitFileState::EnabledRuntime, UnitPreset::Disabled}},
              {QStringLiteral("web"), ServiceState::Failed, QStringLiteral("failed"), false,
               BootState{UnitFileState::Static, std::nullopt}},
              {QStringLiteral("db"), ServiceState::Inactive, {}}}},
        };
        QCOMPARE(dumped(awaitTask(db.saveOrUpdateServersData(snapshot))), dumped(snapshot));
        QCOMPARE(DataBaseTestAccess::prefs(db).string(DataBase::serversData).value(),
                 QStringLiteral(
                     R"([{"serverIp":"127.0.0.7","serverState":"online","serviceList":[{"serviceName":"nginx",)"
                     R"("serviceState":"active","serviceButtonText":"   _Stop_    ","serviceButtonColor":)"
                     R"("buttonColor","serviceIconColor":"iconColor","bootState":"enabled-runtime",)"
                     R"("bootPreset":"disabled"},{"serviceName":"web",)"
                     R"("serviceState":"failed","serviceButtonText":" × _Start_   ","serviceButtonColor":)"
                     R"("buttonColor","serviceIconColor":"iconColor","serviceDetail":"failed","bootState":"static"},)"
                     R"({"serviceName":"db","serviceState":"inactive","serviceButtonText":"   _Start_   ",)"
                     R"("serviceButtonColor":"buttonColor","serviceIconColor":"iconColor"}]}])"));
        const QList<ServerStatus> read = awaitTask(db.fetchData());
        QCOMPARE(read.value(0).services.size(), 3);
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(read.value(0).services.at(i).bootState, snapshot.at(0).services.at(i).bootState);

        const QString unknownWords = QStringLiteral(
            R"([{"serverIp":"a","serverState":"online","serviceList":[{"serviceName":"x","serviceState":"active",)"
            R"("bootState":"sometimes","bootPreset":"enabled"},{"serviceName":"y","serviceState":"active",)"
            R"("bootPreset":"enabled"},{"serviceName":"z","serviceState":"active","bootState":"masked",)"
            R"("bootPreset":7}]}])");
        DataBase &older = storeWith(preferencesFile({}, unknownWords));
        const QList<ServerStatus> readBack = awaitTask(older.fetchData());
        QCOMPARE(readBack.value(0).services.size(), 3);
        QCOMPARE(readBack.value(0).services.at(0).bootState, std::nullopt);
        QCOMPARE(readBack.value(0).services.at(1).bootState, std::nullopt);
        QCOMPARE(readBack.value(0).services.at(2).bootState, (BootState{UnitFileState::Masked, std::nullopt}));
    }

    // The ignore rules live under optional keys: absent, the shipped defaults; patterns that are none are
    // never kept.
    void ignoreRules_storedUnderOptionalKeys() {
        DataBase &db = storeWith();
        QCOMPARE(db.ignoreRules(), IgnoreRules::defaults());
        db.setIgnoreRules(
            {{QStringLiteral("*.scope"), QStringLiteral("with space"), QStringLiteral("podman-*.timer")}, false});
        QCOMPARE(db.ignoreRules(), (IgnoreRules{{QStringLiteral("*.scope"), QStringLiteral("podman-*.timer")}, false}));
        QCOMPARE(storedFile(), QByteArrayLiteral(R"({"ignoredUnits":["*.scope","podman-*.timer"],)"
                                                 R"("transientUnits":"show"})"));
    }

    // A re-survey of one server replaces its entry alone: the others stay byte for byte as stored,
    // keys no version of Velkora writes included.
    void updateServerStatus_replacesOneEntryAndKeepsTheRest() {
        const QString kept = QStringLiteral(R"({"serverIp":"b","serverState":"online","serviceList":[],"extra":1})");
        DataBase &db = storeWith(preferencesFile(
            {}, QStringLiteral(R"([{"serverIp":"a","serverState":"online","serviceList":[]},%1])").arg(kept)));
        // The first update finds a and replaces it in its place; the second finds no c and appends
        // it at the end.
        awaitTask(db.updateServerStatus({QStringLiteral("a"), ServerState::Offline, {}}));
        awaitTask(db.updateServerStatus({QStringLiteral("c"), ServerState::Online, {}}));
        QCOMPARE(DataBaseTestAccess::prefs(db).string(DataBase::serversData).value(),
                 QStringLiteral(R"([{"serverIp":"a","serverState":"offline","serviceList":[]},%1,)"
                                R"({"serverIp":"c","serverState":"online","serviceList":[]}])")
                     .arg(kept));
    }

    void passwords_comeFromKeyringThenRecordThenEmpty() {
        DataBase &db = storeWith(preferencesFile({QStringLiteral(
            R"({"ipAddress":"kr-a","port":"22","userName":"u","services":[],"password":"inrecord"})")}));
        // init moved the record's password into the keyring; a record added later has none stored.
        awaitTask(db.updateServerList(QStringLiteral("kr-b"), QStringLiteral("22"), QStringLiteral("u"),
                                      QStringLiteral("pw-b")));
        // The two records below go straight into the preferences, after init() has run. Had they
        // been in the starting file, the password of kr-c would have moved into the keyring and
        // the fallback to the record would not be tested.
        QStringList texts = serverTexts(db);
        texts.append(QStringLiteral(R"({"ipAddress":"kr-c","port":"22","userName":"u","services":[],)"
                                    R"("password":"only-here"})"));
        texts.append(QStringLiteral(R"({"ipAddress":"kr-d","port":"22","userName":"u","services":[]})"));
        DataBaseTestAccess::prefs(db).setStringList(DataBase::appServersList, texts);
        const StoredServers stored = awaitTask(db.getServerList());
        QVERIFY(!stored.malformed);
        // Results follow the record order: kr-a has the password init() moved, kr-b the one saved
        // with it, kr-c falls back to its record, and kr-d has none anywhere, which gives an empty
        // password and no error.
        QCOMPARE(stored.servers.size(), 4);
        QCOMPARE(stored.servers.at(0).password, QStringLiteral("inrecord"));
        QCOMPARE(stored.servers.at(1).password, QStringLiteral("pw-b"));
        QCOMPARE(stored.servers.at(2).password, QStringLiteral("only-here"));
        QCOMPARE(stored.servers.at(3).password, QString());
        QCOMPARE(lookUpSecret(QStringLiteral("kr-b")), QStringLiteral("pw-b"));
        // One server alone: its record and its password, the last record of that address.
        texts.append(QStringLiteral(R"({"ipAddress":"kr-c","port":"2222","userName":"v","services":["s"]})"));
        DataBaseTestAccess::prefs(db).setStringList(DataBase::appServersList, texts);
        // Two records now share the address kr-c. The later one decides, with port 2222 and no
        // password, so the result is empty although the earlier record still holds "only-here".
        const ServerLogin login = awaitTask(db.serverLogin(QStringLiteral("kr-c")));
        QCOMPARE(login.record.port, QStringLiteral("2222"));
        QCOMPARE(login.record.services, QStringList{QStringLiteral("s")});
        QCOMPARE(login.password, QString());
        // An unknown address is an error, not an empty login that a caller could mistake for a
        // real one.
        QVERIFY_THROWS_EXCEPTION(VelkoraError, awaitTask(db.serverLogin(QStringLiteral("kr-x"))));
    }

    void logins_readFromTheRecords_data() {
        QTest::addColumn<QString>("sshKey"); // the JSON value, or empty for none
        QTest::addColumn<LoginMethod>("login");
        QTest::addColumn<bool>("readable");
        QTest::newRow("none: password") << "" << LoginMethod::password() << true;
        QTest::newRow("agent") << R"("agent")" << LoginMethod::agent() << true;
        QTest::newRow("key file") << R"("/home/op/.ssh/id_ecdsa")" << LoginMethod::keyFileAt("/home/op/.ssh/id_ecdsa")
                                  << true;
        // Kept as it is: the server alone fails when it is contacted, saying why.
        QTest::newRow("relative key file") << R"("id_rsa")" << LoginMethod::keyFileAt("id_rsa") << true;
        // A number is valid JSON but no usable "sshKey", so the whole record counts as unreadable.
        // The login given in this row is never compared.
        QTest::newRow("no text") << "7" << LoginMethod::password() << false;
    }
    void logins_readFromTheRecords() {
        QFETCH(QString, sshKey);
        QFETCH(LoginMethod, login);
        QFETCH(bool, readable);
        // The column holds raw JSON, quotes included, so "agent" adds a text value and 7 adds a
        // number. An empty column leaves the key out.
        const QString key = sshKey.isEmpty() ? QString() : QStringLiteral(R"(,"sshKey":%1)").arg(sshKey);
        DataBase &db = storeWith(preferencesFile(
            {QStringLiteral(R"({"ipAddress":"a","port":"22","userName":"u","services":["s"]%1})").arg(key)}));
        const StoredServers stored = db.storedLogins();
        // An unreadable record does not throw here: it is left out of the servers and reported
        // through malformed.
        QCOMPARE(stored.malformed.has_value(), !readable);
        QCOMPARE(stored.servers.size(), readable ? 1 : 0);
        if (readable)
            QVERIFY(stored.servers.at(0).record.login == login);
    }

    // A stored name is read as it is kept; one that is no text fails its record, as a broken "sshKey" does.
    void names_readFromTheRecords_data() {
        QTest::addColumn<QString>("json"); // the JSON value, or empty for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readable");
        QTest::newRow("none") << ""
                              << "" << true;
        QTest::newRow("a name") << R"("web3")"
                                << "web3" << true;
        QTest::newRow("unicode") << R"("wéb \u2603")"
                                 << "wéb \u2603" << true;
        QTest::newRow("no text") << "7"
                                 << "" << false;
    }
    void names_readFromTheRecords() {
        QFETCH(QString, json);
        QFETCH(QString, name);
        QFETCH(bool, readable);
        const QString key = json.isEmpty() ? QString() : QStringLiteral(R"(,"name":%1)").arg(json);
        const QByteArray file = preferencesFile(
            {QStringLiteral(R"({"ipAddress":"a","port":"22","userName":"u","services":["s"],"sshKey":"agent"%1})")
                 .arg(key)});
        DataBase &db = storeWith(file);
        const StoredServers stored = db.storedLogins();
        QCOMPARE(stored.malformed.has_value(), !readable);
        QCOMPARE(stored.servers.size(), readable ? 1 : 0);
        if (readable)
            QCOMPARE(stored.servers.at(0).record.name, name);
        QCOMPARE(db.serverNames().value(QStringLiteral("a")), name);
        QCOMPARE(storedFile(), file); // reading changes nothing
    }

    // Stored groups are read as they are kept (each bounded as a name, repeats and empty ones left out, in
    // order); a "groups" that is no array of texts fails its record, as a broken "name" does.
    void groups_readFromTheRecords_data() {
        QTest::addColumn<QString>("json"); // the JSON value, or empty for none
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<bool>("readable");
        QTest::newRow("none") << "" << QStringList() << true;
        QTest::newRow("empty") << "[]" << QStringList() << true;
        QTest::newRow("in order") << R"(["web","eu","prod"])" << QStringList{"web", "eu", "prod"} << true;
        QTest::newRow("bounded, repeats and blanks left out")
            << QStringLiteral("[\" web \",\"web\",\"  \",\"a\\nb\",\"%1\"]").arg(QString(70, QLatin1Char('g')))
            << QStringList{"web", "a b", QString(64, QLatin1Char('g'))} << true;
        QTest::newRow("no array") << R"("web")" << QStringList() << false;
        QTest::newRow("a group that is no text") << R"(["web",7])" << QStringList() << false;
    }
    void groups_readFromTheRecords() {
        QFETCH(QString, json);
        QFETCH(QStringList, groups);
        QFETCH(bool, readable);
        const QString key = json.isEmpty() ? QString() : QStringLiteral(R"(,"groups":%1)").arg(json);
        const QByteArray file = preferencesFile(
            {QStringLiteral(R"({"ipAddress":"a","port":"22","userName":"u","services":["s"],"name":"w"%1})").arg(key)});
        DataBase &db = storeWith(file);
        const StoredServers stored = db.storedLogins();
        QCOMPARE(stored.malformed.has_value(), !readable);
        QCOMPARE(stored.servers.size(), readable ? 1 : 0);
        if (readable)
            QCOMPARE(stored.servers.at(0).record.groups, groups);
        QCOMPARE(db.serverGroups().value(QStringLiteral("a")), groups);
        QCOMPARE(storedFile(), file); // reading changes nothing
    }

    // The records are read into typed values once per list of texts; every change of the texts, through the
    // store or not, shows in the next reading. Steps as in runOperation, "group|a|g1,g2", "name|a|web" or
    // "plant|TEXT;TEXT" (the stored records become these texts); the store is read after each step, and its
    // readings at the end must be those of a store that reads the same file afresh.
    void recordReadings_followEachChange_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("servers added and deleted")
            << QStringList{"server|a|22|u|p", "server|b|22|u|p", "service|a,b|web", "deleteServer|a"};
        QTest::newRow("groups and names")
            << QStringList{"server|a|22|u|p", "group|a|eu,prod", "name|a|web", "group|a|", "name|a|db"};
        QTest::newRow("texts planted beside the store") << QStringList{
            "server|a|22|u|p", R"(plant|{"ipAddress":"b","port":"22","userName":"u","services":[],"name":"x"})",
            "server|c|22|u|p"};
        QTest::newRow("a record that cannot be read, then repaired")
            << QStringList{"server|a|22|u|p", R"(plant|{"ipAddress":"a","port":"22","userName":"u","name":7})",
                           R"(plant|{"ipAddress":"a","port":"22","userName":"u","services":[],"name":"w"})"};
        QTest::newRow("a text that is no JSON") << QStringList{"server|a|22|u|p", "plant|{;{}"};
    }
    void recordReadings_followEachChange() {
        QFETCH(QStringList, steps);
        // Everything the store reads of its records, in one text.
        const auto readings = [](const DataBase &db) {
            QStringList read;
            try {
                const StoredServers stored = db.storedLogins();
                for (const ServerLogin &login : stored.servers)
                    read.append(login.record.address + QLatin1Char(' ') + login.record.services.join(QLatin1Char(',')) +
                                QLatin1Char(' ') + login.password);
                read.append(stored.malformed ? stored.malformed->message() : QStringLiteral("all readable"));
            } catch (const VelkoraError &failure) {
                read.append(QStringLiteral("fails: ") + failure.message());
            }
            const QHash<QString, QString> names = db.serverNames();
            const QHash<QString, QStringList> groups = db.serverGroups();
            for (const QString &address : names.keys())
                read.append(address + QStringLiteral(" named ") + names.value(address));
            for (const QString &address : groups.keys())
                read.append(address + QStringLiteral(" in ") + groups.value(address).join(QLatin1Char(',')));
            read.sort();
            return read.join(QLatin1Char('\n'));
        };
        DataBase &db = storeWith();
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char('|'));
            if (words.first() == QLatin1String("plant"))
                DataBaseTestAccess::prefs(db).setStringList(DataBase::appServersList,
                                                            words.at(1).split(QLatin1Char(';')));
            else if (words.first() == QLatin1String("group"))
                db.setGroups(words.at(1), words.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts));
            else if (words.first() == QLatin1String("name"))
                awaitTask(db.editServer(
                    words.at(1),
                    [&] {
                        ServerRecord record = awaitTask(db.serverLogin(words.at(1))).record;
                        record.name = words.at(2);
                        return record;
                    }(),
                    std::nullopt));
            else
                runOperation(db, step);
            readings(db);
        }
        const QString read = readings(db);
        m_db.reset(); // its writes land first
        DataBase fresh(m_dir->path());
        awaitTask(fresh.init());
        QCOMPARE(read, readings(fresh));
    }

    // Groups go after the record's other keys and leave with the last of them: a record that never had any is
    // byte for byte what it was, and one that had them is again once they are gone.
    void groups_storedAfterTheOtherKeysAndTakenAway() {
        const QString plain = QStringLiteral(R"({"ipAddress":"g-a","port":"22","userName":"u","services":["s"],)"
                                             R"("sshKey":"agent","name":"web a"})");
        const QString other = QStringLiteral(R"({"ipAddress":"g-b","port":"22","userName":"u","services":[]})");
        const QByteArray file = preferencesFile({plain, other});
        DataBase &db = storeWith(file);
        db.setGroups(QStringLiteral("g-a"), {QStringLiteral("web"), QStringLiteral(" eu "), QStringLiteral("web")});
        QCOMPARE(serverTexts(db),
                 (QStringList{plain.chopped(1) + QStringLiteral(R"(,"groups":["web","eu"]})"), other}));
        db.addToGroup({QStringLiteral("g-a"), QStringLiteral("g-b"), QStringLiteral("g-x")}, QStringLiteral("prod"));
        QCOMPARE(serverTexts(db), (QStringList{plain.chopped(1) + QStringLiteral(R"(,"groups":["web","eu","prod"]})"),
                                               other.chopped(1) + QStringLiteral(R"(,"groups":["prod"]})")}));
        QCOMPARE(awaitTask(db.serverRecords()).at(0).groups, (QStringList{"web", "eu", "prod"}));
        db.setGroups(QStringLiteral("g-a"), {});
        db.setGroups(QStringLiteral("g-b"), {QStringLiteral("  ")});
        QCOMPARE(serverTexts(db), (QStringList{plain, other}));
        awaitTask(db.editServer(QStringLiteral("g-b"),
                                ServerRecord{QStringLiteral("g-b"),
                                             QStringLiteral("22"),
                                             QStringLiteral("u"),
                                             {},
                                             LoginMethod::password(),
                                             {},
                                             {},
                                             {QStringLiteral("db")}},
                                std::nullopt));
        QCOMPARE(serverTexts(db).at(1), other.chopped(1) + QStringLiteral(R"(,"groups":["db"]})"));
    }

    // storeWith() runs init(), which is the only operation under test here.
    void init_movesRecordPasswordsIntoKeyring() {
        storeWith(preferencesFile(
            {QStringLiteral(R"({"ipAddress":"mig-1","port":"22","password":"s3cr3t","services":[]})")}));
        QCOMPARE(lookUpSecret(QStringLiteral("mig-1")), QStringLiteral("s3cr3t"));
        // The file is first searched for the password, wherever it might stand, and then compared
        // in full: only the "password" key is gone, and the missing "userName" has not been added.
        const QByteArray file = storedFile();
        QVERIFY2(!file.contains("s3cr3t"), file.constData());
        QCOMPARE(file, preferencesFile({QStringLiteral(R"({"ipAddress":"mig-1","port":"22","services":[]})")}));
    }

    // A record's sshKey is kept as it is when its password moves into the keyring.
    void init_movesPasswordAndKeepsSshKey() {
        storeWith(preferencesFile({QStringLiteral(
            R"({"ipAddress":"mig-2","port":"22","userName":"u","services":["s"],"password":"sudo-pw","sshKey":"agent"})")}));
        QCOMPARE(lookUpSecret(QStringLiteral("mig-2")), QStringLiteral("sudo-pw"));
        QCOMPARE(storedFile(),
                 preferencesFile({QStringLiteral(
                     R"({"ipAddress":"mig-2","port":"22","userName":"u","services":["s"],"sshKey":"agent"})")}));
    }

    // One entry per key file, apart from the servers' passwords even where a server's address is the
    // same text as a key file's path; it goes with the last server that uses the file, and with a wipe.
    void keyPassphrases_oneEntryPerKeyFile() {
        DataBase &db = storeWith();
        const QString keyFile = QStringLiteral("/tmp/velkora-test-key");
        // This server's address is the key file's path, the one case where a passphrase and a
        // password could be mixed up.
        awaitTask(db.updateServerList(keyFile, QStringLiteral("22"), QStringLiteral("u"), QStringLiteral("server-pw")));
        for (const char *address : {"pp-a", "pp-b"})
            awaitTask(db.updateServer(QLatin1String(address), QStringLiteral("22"), QStringLiteral("u"), QString(),
                                      LoginMethod::keyFileAt(keyFile)));
        // Saving a server with a key file stores no passphrase by itself; the entry appears only
        // when keepKeyPassphrase() is called.
        QVERIFY(!awaitTask(db.keyPassphrase(keyFile)));
        awaitTask(db.keepKeyPassphrase(keyFile, QStringLiteral("phrase")));
        QCOMPARE(awaitTask(db.keyPassphrase(keyFile)).value_or(QString()), QStringLiteral("phrase"));
        QCOMPARE(lookUpPassphrase(keyFile), QStringLiteral("phrase"));
        QCOMPARE(lookUpSecret(keyFile), QStringLiteral("server-pw"));
        // A key server's keyring password is sudo's, and may be empty.
        QCOMPARE(awaitTask(db.serverLogin(QStringLiteral("pp-a"))).password, QString());
        QVERIFY(!storedFile().contains("phrase"));

        // Two servers use the file, so the first deletion must leave the passphrase and the second
        // must remove it. The password stored under the same text belongs to another server and
        // survives both.
        awaitTask(db.deleteServer(QStringLiteral("pp-a")));
        QCOMPARE(lookUpPassphrase(keyFile), QStringLiteral("phrase")); // pp-b still uses the file
        awaitTask(db.deleteServer(QStringLiteral("pp-b")));
        QCOMPARE(lookUpPassphrase(keyFile), QString());
        QCOMPARE(lookUpSecret(keyFile), QStringLiteral("server-pw"));

        // The file needs a user again, so that the wipe is tested on a passphrase in use. The wipe
        // takes the server password stored under the path as well.
        awaitTask(db.updateServer(QStringLiteral("pp-c"), QStringLiteral("22"), QStringLiteral("u"), QString(),
                                  LoginMethod::keyFileAt(keyFile)));
        awaitTask(db.keepKeyPassphrase(keyFile, QStringLiteral("phrase 2")));
        awaitTask(db.clearDatabase());
        QCOMPARE(lookUpPassphrase(keyFile), QString());
        QCOMPARE(lookUpSecret(keyFile), QString());
        // No server is left after the wipe, so keeping and deleting a passphrase work without a
        // record that names the file.
        awaitTask(db.keepKeyPassphrase(keyFile, QStringLiteral("phrase 3")));
        awaitTask(db.deleteKeyPassphrase(keyFile));
        QVERIFY(!awaitTask(db.keyPassphrase(keyFile)));
    }

    void deleteAndClear_removeKeyringEntries() {
        DataBase &db = storeWith();
        runOperation(db, QStringLiteral("server|del-a|22|u|pa"));
        runOperation(db, QStringLiteral("server|del-b|22|u|pb"));
        runOperation(db, QStringLiteral("server|del-c|22|u|pc"));
        runOperation(db, QStringLiteral("deleteServer|del-a"));
        // Only the deleted server loses its keyring entry; its neighbour's password must still be
        // there.
        QCOMPARE(lookUpSecret(QStringLiteral("del-a")), QString());
        QCOMPARE(lookUpSecret(QStringLiteral("del-b")), QStringLiteral("pb"));

        awaitTask(db.saveOrUpdateServersData({ServerStatus{QStringLiteral("del-b"), ServerState::Online, {}}}));
        auto clearing = db.clearDatabase(); // not awaited: reads right after must already see an empty store
        QVERIFY(awaitTask(db.serverRecords()).isEmpty());
        QVERIFY(awaitTask(db.fetchData()).isEmpty());
        // The keyring and the file are checked only once the task has finished; until then just
        // the store's own reads are expected to be empty. The task is moved because it can be
        // awaited by one owner only.
        awaitTask(std::move(clearing));
        QCOMPARE(lookUpSecret(QStringLiteral("del-b")), QString());
        QCOMPARE(lookUpSecret(QStringLiteral("del-c")), QString());
        // A wipe leaves a file holding an empty object, unlike an untouched store, which has no
        // file.
        QCOMPARE(storedFile(), QByteArrayLiteral("{}"));
        runOperation(db, QStringLiteral("server|del-d|22|u|pd")); // still usable
        QCOMPARE(serverTexts(db).size(), 1);
    }

    // An edit changes a server in its place: its services, its place in the list and the stored snapshot
    // stay; an empty password keeps the keyring's, a new one replaces it; a new address moves the password.
    void editServer_keepsServicesPlaceAndSnapshot_data() {
        QTest::addColumn<QString>("address");  // the edited server's new address
        QTest::addColumn<QString>("password"); // empty: none given
        QTest::addColumn<QString>("record");   // the edited record's text after the edit
        QTest::addColumn<QString>("secret");   // the keyring's password of the new address after the edit
        QTest::addColumn<QString>("name");     // the edited display name
        QTest::newRow("port, user and login, the password kept")
            << "edit-b"
            << ""
            << R"({"ipAddress":"edit-b","port":"2222","userName":"root","services":["web","db"],"sshKey":"agent"})"
            << "pb"
            << "";
        QTest::newRow("a name is given")
            << "edit-b"
            << ""
            << R"({"ipAddress":"edit-b","port":"2222","userName":"root","services":["web","db"],"sshKey":"agent","name":"web b"})"
            << "pb"
            << "web b";
        QTest::newRow("a new password replaces the kept one")
            << "edit-b"
            << "new"
            << R"({"ipAddress":"edit-b","port":"2222","userName":"root","services":["web","db"],"sshKey":"agent"})"
            << "new"
            << "";
        QTest::newRow("a new address takes the password and the services along")
            << "edit-z"
            << ""
            << R"({"ipAddress":"edit-z","port":"2222","userName":"root","services":["web","db"],"sshKey":"agent"})"
            << "pb"
            << "";
    }
    void editServer_keepsServicesPlaceAndSnapshot() {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, record);
        QFETCH(QString, secret);
        QFETCH(QString, name);
        DataBase &db = storeWith();
        for (const char *server : {"server|edit-a|22|u|pa", "server|edit-b|22|u|pb", "server|edit-c|22|u|pc"})
            runOperation(db, QLatin1String(server));
        awaitTask(db.updateServiceList({QStringLiteral("edit-b")}, QStringLiteral("web")));
        awaitTask(db.updateServiceList({QStringLiteral("edit-b")}, QStringLiteral("db")));
        awaitTask(db.saveOrUpdateServersData({ServerStatus{QStringLiteral("edit-b"), ServerState::Online, {}}}));
        const QStringList before = serverTexts(db);
        const QString snapshot = DataBaseTestAccess::prefs(db).string(DataBase::serversData).value();
        const quint64 generation = db.generation();

        awaitTask(db.editServer(
            QStringLiteral("edit-b"),
            ServerRecord{
                address, QStringLiteral("2222"), QStringLiteral("root"), {}, LoginMethod::agent(), name, {}, {}},
            password.isEmpty() ? std::nullopt : std::optional(password)));
        QCOMPARE(serverTexts(db), (QStringList{before.at(0), record, before.at(2)}));
        QCOMPARE(DataBaseTestAccess::prefs(db).string(DataBase::serversData).value(), snapshot);
        QCOMPARE(lookUpSecret(address), secret);
        QCOMPARE(lookUpSecret(QStringLiteral("edit-a")), QStringLiteral("pa"));
        const bool moved = address != QLatin1String("edit-b");
        QCOMPARE(lookUpSecret(QStringLiteral("edit-b")), moved ? QString() : secret);
        QCOMPARE(db.generation() > generation, moved);
    }

    // The servers reached through a jump host follow it to a new address, and connect directly once it is
    // deleted; the others keep their way.
    void jumpHost_followsAnEdit_goesWithADeletion() {
        DataBase &db = storeWith();
        for (const char *server :
             {"server|jump-a|22|u|pa", "server|jump-b|22|u|pb", "server|jump-c|22|u|pc", "server|jump-d|22|u|pd"})
            runOperation(db, QLatin1String(server));
        db.setJumpHost(QStringLiteral("jump-a"), QStringLiteral("jump-b"));
        db.setJumpHost(QStringLiteral("jump-c"), QStringLiteral("jump-b"));
        db.setJumpHost(QStringLiteral("jump-d"), QStringLiteral("jump-a"));
        const auto ways = [&db] {
            QStringList texts;
            for (const ServerRecord &server : awaitTask(db.serverRecords()))
                texts.append(server.address + u'>' + server.jumpHost);
            return texts;
        };

        awaitTask(db.editServer(QStringLiteral("jump-b"),
                                ServerRecord{QStringLiteral("jump-z"),
                                             QStringLiteral("22"),
                                             QStringLiteral("u"),
                                             {},
                                             LoginMethod::password(),
                                             {},
                                             {},
                                             {}},
                                std::nullopt));
        QCOMPARE(ways(), (QStringList{"jump-a>jump-z", "jump-z>", "jump-c>jump-z", "jump-d>jump-a"}));

        awaitTask(db.deleteServer(QStringLiteral("jump-z")));
        QCOMPARE(ways(), (QStringList{"jump-a>", "jump-c>", "jump-d>jump-a"}));
        QCOMPARE(serverTexts(db).at(1),
                 QStringLiteral(R"({"ipAddress":"jump-c","port":"22","userName":"u","services":[]})"));
    }

    // Nothing is written for an edit that cannot be made.
    void editServer_refusedWritesNothing_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such server") << "edit-x"
                                        << "edit-x"
                                        << "No server with the address edit-x is configured.";
        QTest::newRow("the new address taken") << "edit-a"
                                               << "edit-b"
                                               << "A server with the address edit-b is already stored.";
    }
    void editServer_refusedWritesNothing() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        DataBase &db = storeWith();
        runOperation(db, QStringLiteral("server|edit-a|22|u|pa"));
        runOperation(db, QStringLiteral("server|edit-b|22|u|pb"));
        const QStringList before = serverTexts(db);
        try {
            awaitTask(db.editServer(from,
                                    ServerRecord{to, QStringLiteral("22"), QStringLiteral("u"), {}, {}, {}, {}, {}},
                                    QStringLiteral("changed")));
            QFAIL("the edit was made");
        } catch (const VelkoraError &failure) {
            QCOMPARE(failure.message(), message);
        }
        QCOMPARE(serverTexts(db), before);
        QCOMPARE(lookUpSecret(QStringLiteral("edit-a")), QStringLiteral("pa"));
        QCOMPARE(lookUpSecret(QStringLiteral("edit-b")), QStringLiteral("pb"));
    }

    // Each operation reads the whole server list, changes it and writes it back. If two overlapped
    // between reading and writing, the later write would drop the server added by the earlier one.
    void concurrentOperations_loseNoChange() {
        DataBase &db = storeWith();
        // Started together, none awaited before the next starts: every change must survive.
        std::vector<QCoro::Task<>> running;
        // Calling the function already starts the coroutine, so the five updates are under way
        // together before the loop below awaits the first of them.
        for (int i = 0; i < 5; ++i)
            running.push_back(db.updateServerList(QStringLiteral("con-%1").arg(i), QStringLiteral("22"),
                                                  QStringLiteral("u"), QStringLiteral("p")));
        for (auto &task : running)
            awaitTask(std::move(task));
        awaitTask(db.updateServiceList({QStringLiteral("con-0"), QStringLiteral("con-4")}, QStringLiteral("s")));
        const QList<ServerRecord> servers = awaitTask(db.serverRecords());
        QCOMPARE(servers.size(), 5);
        // The indexes rely on records standing in the order the calls were made: con-0 is at 0 and
        // con-4 at 4. con-2 is checked as a server the service was not meant for.
        QCOMPARE(servers.at(4).services, QStringList{QStringLiteral("s")});
        QCOMPARE(servers.at(0).services, QStringList{QStringLiteral("s")});
        QVERIFY(servers.at(2).services.isEmpty());
    }
};

VELKORA_TEST_MAIN(TestDataBase, QCoreApplication)
#include "tst_DataBase.moc"
