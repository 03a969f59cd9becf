#include "AwaitTask.h"
#include "CheckServicesState.h"
#include "DataBase.h"
#include "SshTestHost.h"
#include "TestMain.h"
#include "VelkoraError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

SshLimits shortLimits() {
    SshLimits limits;
    limits.connectTimeout = 2s;
    limits.commandTimeout = 5s;
    return limits;
}

struct Server {
    QString address;
    QString port;
    QString password = SshTestHost::kPassword;
    QStringList services;
};

struct ErrorDialog {
    QString title;
    QString message;
};

QString text(const QList<Json> &entries) {
    Json array = Json::array();
    for (const Json &entry : entries)
        array.push_back(entry);
    return QString::fromStdString(array.dump());
}

// The stored form of one service entry, as the survey writes it.
QString serviceText(const QString &name, const QString &state, const QString &button) {
    return QStringLiteral(R"({"serviceName":"%1","serviceState":"%2","serviceButtonText":"%3",)"
                          R"("serviceButtonColor":"buttonColor","serviceIconColor":"iconColor"})")
        .arg(name, state, button);
}

} // namespace

class TestCheckServicesState : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    QList<ErrorDialog> m_dialogs;

    QString port() const { return QString::number(m_host->port()); }
    void store(const QList<Server> &servers) {
        DataBase &db = DataBase::instance();
        awaitTask(db.clearDatabase());
        for (const Server &server : servers) {
            awaitTask(db.updateServerList(server.address, server.port, SshTestHost::kUser, server.password));
            for (const QString &service : server.services)
                awaitTask(db.updateServiceList({server.address}, service));
        }
    }
    QList<Json> survey() {
        m_dialogs.clear();
        CheckServicesState checker(shortLimits());
        return awaitTask(checker.serversChecker([this](const QString &title, const QString &message) {
            m_dialogs.append({title, message});
        }));
    }
    QString single(const QString &address, const QString &service, const QString &action = {}) {
        CheckServicesState checker(shortLimits());
        return action.isEmpty() ? awaitTask(checker.serviceState(address, service))
                                : awaitTask(checker.statusStartStopService(address, service, action));
    }
    QString storedSnapshot() { return DataBase::instance().prefs().string(DataBase::serversData).value_or("<none>"); }

private slots:
    void initTestCase() {
        if (QString why = SshTestHost::whyUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_host = std::make_unique<SshTestHost>(
            QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
        const QString error = m_host->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        awaitTask(DataBase::instance().init());
    }
    void init() {
        if (!m_host)
            return;
        m_host->clearCalls();
        m_host->setSudoPassword(SshTestHost::kPassword);
    }

    void verdicts_followTheMarkers_data() {
        QTest::addColumn<QString>("unitKind");
        QTest::addColumn<QString>("surveyState");
        QTest::addColumn<QString>("singleVerdict");
        QTest::newRow("running") << "active"
                                 << "active"
                                 << "active";
        QTest::newRow("stopped") << "inactive"
                                 << "inactive"
                                 << "inactive";
        QTest::newRow("missing unit") << ""
                                      << "notFound"
                                      << "notFound";
        QTest::newRow("failed") << "failed"
                                << "notFound"
                                << "unknown";
        QTest::newRow("activating") << "activating"
                                    << "notFound"
                                    << "unknown";
        QTest::newRow("active but exited") << "exited"
                                           << "notFound"
                                           << "unknown";
        QTest::newRow("both markers: running wins") << "both"
                                                    << "active"
                                                    << "active";
        QTest::newRow("answer on stderr only") << "stderr-only"
                                               << "inactive"
                                               << "inactive";
    }
    void verdicts_followTheMarkers() {
        QFETCH(QString, unitKind);
        QFETCH(QString, surveyState);
        QFETCH(QString, singleVerdict);
        const QString service = QStringLiteral("unit-") + QTest::currentDataTag();
        m_host->setUnit(service, unitKind);
        store({{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {service}}});
        const QList<Json> snapshot = survey();
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(QString::fromStdString(snapshot.at(0)["serverState"]), QStringLiteral("online"));
        QCOMPARE(QString::fromStdString(snapshot.at(0)["serviceList"][0]["serviceState"]), surveyState);
        QCOMPARE(single(QStringLiteral("127.0.0.1"), service), singleVerdict);
    }

    void survey_mixedFleet_storesExactSnapshotAndReportsInOrder() {
        QTcpServer silent; // accepts TCP, never sends a banner
        QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.4")), 0));
        const QString refusedPort = QString::number(SshTestHost::freePort());
        for (const auto &[name, kind] : {std::pair{"web", "active"}, {"db", "inactive"}, {"broken", "failed"}})
            m_host->setUnit(QLatin1String(name), QLatin1String(kind));
        m_host->setUnit(QStringLiteral("ghost"), {});
        store({
            {QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {"web", "db", "broken", "ghost"}},
            {QStringLiteral("127.0.0.2"), port(), QStringLiteral("wrong"), {"web"}},
            {QStringLiteral("127.0.0.4"), QString::number(silent.serverPort()), SshTestHost::kPassword, {"web"}},
            {QStringLiteral("127.0.0.5"), refusedPort, SshTestHost::kPassword, {"web", "db"}},
            {QStringLiteral("127.0.0.3"), port(), QStringLiteral("wrong too"), {}},
        });
        const QList<Json> snapshot = survey();

        const QString offlineWeb = serviceText("web", "offline", "offline");
        const QString expected =
            QStringLiteral("[") +
            QStringLiteral(R"({"serverIp":"127.0.0.1","serverState":"online","serviceList":[%1,%2,%3,%4]},)")
                .arg(serviceText("web", "active", "   _Stop_    "), serviceText("db", "inactive", "   _Start_   "),
                     serviceText("broken", "notFound", "NotFound"), serviceText("ghost", "notFound", "NotFound")) +
            QStringLiteral(R"({"serverIp":"127.0.0.2","serverState":"offline","serviceList":[%1]},)").arg(offlineWeb) +
            QStringLiteral(R"({"serverIp":"127.0.0.4","serverState":"offline","serviceList":[%1]},)").arg(offlineWeb) +
            QStringLiteral(R"({"serverIp":"127.0.0.5","serverState":"offline","serviceList":[%1,%2]},)")
                .arg(offlineWeb, serviceText("db", "offline", "offline")) +
            QStringLiteral(R"({"serverIp":"127.0.0.3","serverState":"online","serviceList":[]}])");
        QCOMPARE(text(snapshot), expected);
        QCOMPARE(storedSnapshot(), expected);

        QCOMPARE(m_dialogs.size(), 3);
        QCOMPARE(m_dialogs.at(0).title, QStringLiteral("error : 127.0.0.2  : ") + port());
        QVERIFY2(m_dialogs.at(0).message.contains(QStringLiteral("All authentication methods failed")),
                 qPrintable(m_dialogs.at(0).message));
        QCOMPARE(m_dialogs.at(1).title, QStringLiteral("error : 127.0.0.4  : %1").arg(silent.serverPort()));
        QCOMPARE(m_dialogs.at(2).title, QStringLiteral("error : 127.0.0.5  : ") + refusedPort);
        QVERIFY2(m_dialogs.at(2).message.contains(QStringLiteral("refused")), qPrintable(m_dialogs.at(2).message));
        // The server without services was never asked for a login.
        QVERIFY(!m_host->log().contains(QStringLiteral("password for velkora-test from 127.0.0.3")));
    }

    void survey_serversFinishingOutOfOrder_areRecordedInStoredOrder() {
        m_host->setUnit(QStringLiteral("slow"), QStringLiteral("slow")); // answers after two seconds
        store({{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {"slow"}},
               {QStringLiteral("127.0.0.2"), port(), SshTestHost::kPassword, {"web"}},
               {QStringLiteral("127.0.0.3"), port(), QStringLiteral("wrong"), {"web"}}});
        awaitTask(DataBase::instance().saveOrUpdateServersData({}));
        // Watch the stored snapshot while the survey runs: it may only ever grow in stored order.
        QStringList seen;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (seen.isEmpty() || seen.last() != storedSnapshot())
                seen.append(storedSnapshot());
        });
        watcher.start(5);
        m_dialogs.clear();
        QStringList snapshotAtDialog;
        CheckServicesState checker(shortLimits());
        const QList<Json> snapshot = awaitTask(checker.serversChecker([&](const QString &title, const QString &) {
            m_dialogs.append({title, {}});
            snapshotAtDialog.append(storedSnapshot());
        }));
        watcher.stop();
        const QStringList all{"127.0.0.1", "127.0.0.2", "127.0.0.3"};
        for (const QString &stored : std::as_const(seen)) {
            QStringList addresses;
            for (const Json &entry : Json::parse(stored.toStdString()))
                addresses.append(QString::fromStdString(entry["serverIp"]));
            QVERIFY2(all.mid(0, addresses.size()) == addresses, qPrintable(stored));
        }
        QCOMPARE(text(snapshot), storedSnapshot());
        QCOMPARE(snapshot.size(), 3);
        // The third server failed first, but its dialog waited until the servers before it were recorded.
        QCOMPARE(m_dialogs.size(), 1);
        QVERIFY(snapshotAtDialog.at(0).contains(QStringLiteral("127.0.0.2")));
    }

    void survey_sudoRefusal_isNoFailure() {
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        m_host->setSudoPassword(QStringLiteral("another"));
        store({{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {"web"}}});
        const QList<Json> snapshot = survey();
        QCOMPARE(QString::fromStdString(snapshot.at(0)["serverState"]), QStringLiteral("online"));
        QCOMPARE(QString::fromStdString(snapshot.at(0)["serviceList"][0]["serviceState"]), QStringLiteral("notFound"));
        QVERIFY(m_dialogs.isEmpty());
        QCOMPARE(single(QStringLiteral("127.0.0.1"), QStringLiteral("web")), QStringLiteral("unknown"));
        QCOMPARE(single(QStringLiteral("127.0.0.1"), QStringLiteral("web"), QStringLiteral("start")),
                 QStringLiteral("unknown"));
        QCOMPARE(m_host->unit(QStringLiteral("web")), QStringLiteral("inactive"));
    }

    void survey_brokenAnswerOrRecord_data() {
        QTest::addColumn<QString>("secondPort");
        QTest::addColumn<QString>("secondUnit");
        QTest::addColumn<bool>("surveyFails");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("invalid UTF-8 makes the server offline")
            << ""
            << "invalid-utf8" << false << "127.0.0.1 online, 127.0.0.2 offline, 127.0.0.3 online";
        QTest::newRow("a port that is no number ends the survey there") << "22a"
                                                                        << "active" << true << "127.0.0.1 online";
    }
    void survey_brokenAnswerOrRecord() {
        QFETCH(QString, secondPort);
        QFETCH(QString, secondUnit);
        QFETCH(bool, surveyFails);
        QFETCH(QString, storedAfter);
        m_host->setUnit(QStringLiteral("good"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("odd"), secondUnit);
        store(
            {{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {"good"}},
             {QStringLiteral("127.0.0.2"), secondPort.isEmpty() ? port() : secondPort, SshTestHost::kPassword, {"odd"}},
             {QStringLiteral("127.0.0.3"), port(), SshTestHost::kPassword, {"good"}}});
        if (surveyFails)
            QVERIFY_THROWS_EXCEPTION(VelkoraError, survey());
        else
            survey();
        QStringList stored;
        for (const Json &entry : awaitTask(DataBase::instance().fetchData()))
            stored.append(QString::fromStdString(entry["serverIp"]) + QLatin1Char(' ') +
                          QString::fromStdString(entry["serverState"]));
        QCOMPARE(stored.join(QStringLiteral(", ")), storedAfter);
        if (!surveyFails)
            QVERIFY2(m_dialogs.at(0).message.contains(QStringLiteral("UTF-8")), qPrintable(m_dialogs.at(0).message));
    }

    void survey_twelveServicesOnOneServer_allAnswer() {
        QStringList services;
        for (int i = 0; i < 12; ++i) {
            services.append(QStringLiteral("svc%1").arg(i));
            m_host->setUnit(services.last(), i % 2 ? QStringLiteral("active") : QStringLiteral("inactive"));
        }
        store({{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, services}});
        const QList<Json> snapshot = survey();
        QCOMPARE(snapshot.at(0)["serviceList"].size(), 12u);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(QString::fromStdString(snapshot.at(0)["serviceList"][i]["serviceState"]),
                     i % 2 ? QStringLiteral("active") : QStringLiteral("inactive"));
    }

    void survey_withoutServers_touchesNothing() {
        store({});
        awaitTask(DataBase::instance().saveOrUpdateServersData({Json{{"serverIp", "old"}}}));
        QVERIFY(survey().isEmpty());
        QCOMPARE(storedSnapshot(), QStringLiteral(R"([{"serverIp":"old"}])"));
        QVERIFY(m_host->sudoCalls().isEmpty());
    }

    void survey_followsTheStoredServers() {
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        store({{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {"web"}},
               {QStringLiteral("127.0.0.2"), port(), SshTestHost::kPassword, {"web"}}});
        survey();
        awaitTask(DataBase::instance().deleteServer(QStringLiteral("127.0.0.1")));
        awaitTask(DataBase::instance().updateServerList(QStringLiteral("127.0.0.3"), port(), SshTestHost::kUser,
                                                        SshTestHost::kPassword));
        QStringList addresses;
        for (const Json &entry : survey())
            addresses.append(QString::fromStdString(entry["serverIp"]));
        QCOMPARE(addresses, (QStringList{"127.0.0.2", "127.0.0.3"}));
    }

    void startStop_actsThenReadsTheState_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("after");
        QTest::newRow("start a stopped service") << "inactive"
                                                 << "start"
                                                 << "active"
                                                 << "active";
        QTest::newRow("stop a running service") << "active"
                                                << "stop"
                                                << "inactive"
                                                << "inactive";
        QTest::newRow("start a running service") << "active"
                                                 << "start"
                                                 << "active"
                                                 << "active";
        QTest::newRow("stop a stopped service") << "inactive"
                                                << "stop"
                                                << "inactive"
                                                << "inactive";
        QTest::newRow("a start that fails at once") << "failing"
                                                    << "start"
                                                    << "unknown"
                                                    << "failed";
    }
    void startStop_actsThenReadsTheState() {
        QFETCH(QString, before);
        QFETCH(QString, action);
        QFETCH(QString, verdict);
        QFETCH(QString, after);
        m_host->setUnit(QStringLiteral("web"), before);
        store({{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {"web"}}});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(single(QStringLiteral("127.0.0.1"), QStringLiteral("web"), action), verdict);
        QVERIFY(clock.elapsed() >= 1000); // the state is read a second after the action
        QCOMPARE(m_host->unit(QStringLiteral("web")), after);
        QCOMPARE(m_host->sudoCalls(),
                 (QList<QStringList>{{"-S", "systemctl", action, "web"}, {"-S", "systemctl", "status", "web"}}));
    }

    void singleOperations_withoutRecord_failBeforeAnyCommand() {
        store({{QStringLiteral("127.0.0.1"), port(), SshTestHost::kPassword, {"web"}}});
        CheckServicesState checker(shortLimits());
        QVERIFY_THROWS_EXCEPTION(VelkoraError,
                                 awaitTask(checker.serviceState(QStringLiteral("127.0.0.9"), QStringLiteral("web"))));
        QVERIFY_THROWS_EXCEPTION(
            VelkoraError, awaitTask(checker.statusStartStopService(QStringLiteral("127.0.0.1 "), QStringLiteral("web"),
                                                                   QStringLiteral("stop"))));
        QVERIFY(m_host->sudoCalls().isEmpty());
    }
};

VELKORA_TEST_MAIN(TestCheckServicesState, QCoreApplication)
#include "tst_CheckServicesState.moc"
