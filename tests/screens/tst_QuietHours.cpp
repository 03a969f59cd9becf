#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "NotificationRecorder.h"
#include "QuietHoursFiles.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "fleet/FleetWatch.h"
#include "screens/unit/ServiceDetails.h"
#include "screens/watch/ChangeHistoryDialog.h"
#include "screens/watch/MuteDialog.h"
#include "store/DataBase.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

Q_DECLARE_METATYPE(MuteScope)

// The operator's mutes under the watch: which changes a mute keeps off the desktop and for how long (by
// a clock the test drives), the one notification that sums a mute up at its end (on the session bus, as
// the desktop gets it), and the mutes kept in the preferences across a restart.
class TestQuietHours : public QObject {
    Q_OBJECT

    NotificationRecorder m_notifications;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataBase> m_store;
    inline static const QDateTime kStart = QDateTime(QDate(2027, 1, 1), QTime(22, 0), Qt::UTC);
    // The test's clock, at kStart when each test begins.
    QDateTime m_now;

    inline static const QString kWeb = QStringLiteral("127.0.0.5");
    inline static const QString kDb = QStringLiteral("127.0.0.6");
    inline static const QString kOther = QStringLiteral("127.0.0.9");

    QString preferencesPath() const { return m_dir->path() + QStringLiteral("/preferences.json"); }
    // A store over a preferences file that holds `content` (none when empty), in a fresh folder unless told.
    DataBase &storeWith(const QByteArray &content = {}, bool sameFolder = false) {
        m_store.reset();
        if (!sameFolder)
            m_dir = std::make_unique<QTemporaryDir>();
        if (!content.isEmpty()) {
            QFile file(preferencesPath());
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        m_store = std::make_unique<DataBase>(m_dir->path());
        awaitTask(m_store->init());
        return *m_store;
    }
    QByteArray storedFile() {
        DataBaseTestAccess::prefs(*m_store).waitForWrites();
        return readTextFile(preferencesPath(), QByteArrayLiteral("<missing>"));
    }
    // Three servers: web (named so) and db in the group "web", the other in none.
    DataBase &fleetStore() { return storeWith(QuietHoursFiles::kFleet); }
    std::unique_ptr<FleetWatch> watchWithClock() {
        return std::make_unique<FleetWatch>(*m_store, [this] { return m_now; });
    }
    static ServiceChange change(const QString &server, const QString &service, ServiceState from, ServiceState to) {
        return ServiceChange{QDateTime::currentDateTimeUtc(), server, service, from, to};
    }
    // What the watch saw, through the watch's own signal: the history takes it, the notifier unless muted.
    static void see(FleetWatch &fleet, const ServiceChange &seen) { emit fleet.watch().changed(seen); }
    QStringList notifications() { return m_notifications.received(); }

private slots:
    void initTestCase() {
        const QString error = m_notifications.start(QStringLiteral(NOTIFICATION_RECORDER));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void init() { m_now = kStart; }
    void cleanup() { m_store.reset(); }

    void mute_silencesItsScopeForItsTime_data() {
        QTest::addColumn<MuteScope>("scope");
        QTest::addColumn<int>("minutes"); // the mute's length; 0: until unmuted
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("service"); // empty: the server's own change
        QTest::addColumn<int>("after");       // minutes after the mute began
        QTest::addColumn<bool>("muted");

        const MuteScope server = MuteScope::server(kWeb);
        const MuteScope group = MuteScope::group(QStringLiteral("web"));
        const MuteScope service = MuteScope::serviceOn(kWeb, QStringLiteral("a.service"));
        const QString a = QStringLiteral("a.service");
        const QString b = QStringLiteral("b.service");
        QTest::newRow("server: its service") << server << 60 << kWeb << a << 1 << true;
        QTest::newRow("server: its own change") << server << 60 << kWeb << QString() << 1 << true;
        QTest::newRow("server: another server") << server << 60 << kDb << a << 1 << false;
        QTest::newRow("group: a member") << group << 60 << kDb << a << 1 << true;
        QTest::newRow("group: a member's own change") << group << 60 << kWeb << QString() << 1 << true;
        QTest::newRow("group: not a member") << group << 60 << kOther << a << 1 << false;
        QTest::newRow("service: itself") << service << 60 << kWeb << a << 1 << true;
        QTest::newRow("service: another on its server") << service << 60 << kWeb << b << 1 << false;
        QTest::newRow("service: its name on another server") << service << 60 << kDb << a << 1 << false;
        QTest::newRow("service: its server's own change") << service << 60 << kWeb << QString() << 1 << false;
        QTest::newRow("an hour: within it") << server << 60 << kWeb << a << 59 << true;
        QTest::newRow("an hour: after it") << server << 60 << kWeb << a << 61 << false;
        QTest::newRow("until a time: just before") << group << 30 << kDb << a << 29 << true;
        QTest::newRow("until a time: at it") << group << 30 << kDb << a << 30 << false;
        QTest::newRow("until unmuted: days later") << service << 0 << kWeb << a << 60 * 24 * 9 << true;
    }
    void mute_silencesItsScopeForItsTime() {
        QFETCH(MuteScope, scope);
        QFETCH(int, minutes);
        QFETCH(QString, server);
        QFETCH(QString, service);
        QFETCH(int, after);
        QFETCH(bool, muted);
        fleetStore();
        const auto fleet = watchWithClock();
        QuietHours &quiet = fleet->quietHours();
        if (minutes == 60)
            quiet.muteForAnHour(scope);
        else
            quiet.mute(scope, minutes == 0 ? std::nullopt : std::optional(m_now.addSecs(60 * minutes)));
        m_now = kStart.addSecs(60 * after);
        see(*fleet, change(server, service, ServiceState::Active, ServiceState::Failed));
        QCOMPARE(fleet->history().changes().size(), std::size_t(1));
        QCOMPARE(fleet->history().isMuted(0), muted);
        // The tile's and the header's mark follow the same rule while the mute lasts.
        if (after < minutes || minutes == 0)
            QCOMPARE(!quiet.muting(server, service).isEmpty(), muted);
    }

    void mute_endsAtItsTimeByTheTimer() {
        // The real clock: the one timer ends the mute and drops it from the store, without a call.
        fleetStore();
        FleetWatch fleet(*m_store);
        QuietHours &quiet = fleet.quietHours();
        quiet.mute(MuteScope::server(kOther), quiet.now().addSecs(1));
        quiet.mute(MuteScope::server(kDb), std::nullopt);
        QCOMPARE(m_store->storedMutes().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(quiet.mutes().size(), 1, 3000);
        QCOMPARE(quiet.mutes().first().scope, MuteScope::server(kDb));
        QCOMPARE(m_store->storedMutes(), quiet.mutes());
    }

    void end_sumsUpWhatHappenedWhileMuted() {
        fleetStore();
        const auto fleet = watchWithClock();
        QuietHours &quiet = fleet->quietHours();
        const QStringList before = notifications();
        quiet.muteForAnHour(MuteScope::server(kWeb));
        quiet.mute(MuteScope::group(QStringLiteral("eu")), std::nullopt);
        quiet.mute(MuteScope::serviceOn(kDb, QStringLiteral("a.service")), std::nullopt);
        quiet.mute(MuteScope::group(QStringLiteral("nobody's")), std::nullopt);
        const QString a = QStringLiteral("a.service");
        const QString b = QStringLiteral("b.service");
        see(*fleet, change(kWeb, a, ServiceState::Active, ServiceState::Failed));
        see(*fleet, change(kWeb, b, ServiceState::Active, ServiceState::Inactive));
        see(*fleet, change(kWeb, a, ServiceState::Failed, ServiceState::Active));
        see(*fleet, change(kWeb, b, ServiceState::Inactive, ServiceState::Failed));
        see(*fleet, change(kDb, a, ServiceState::Active, ServiceState::Failed));
        // Told as before: the one change outside every mute, in its own burst.
        see(*fleet, change(kOther, a, ServiceState::Active, ServiceState::Failed));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().mid(before.size()),
                                  QStringList{QStringLiteral("a.service failed on 127.0.0.9\t")}, 5000);

        m_now = m_now.addSecs(61 * 60);
        quiet.endDue();
        quiet.unmute(MuteScope::group(QStringLiteral("nobody's"))); // nothing happened under it: no word
        quiet.unmute(MuteScope::serviceOn(kDb, a));
        quiet.unmute(MuteScope::group(QStringLiteral("eu")));
        const QStringList expected{
            QStringLiteral("a.service failed on 127.0.0.9\t"),
            QStringLiteral("While muted: 4 changes on web (127.0.0.5), now 1 failed: b.service\t"),
            QStringLiteral("While muted: 1 change of a.service on 127.0.0.6, now failed\t"),
            QStringLiteral("While muted: 4 changes on eu, now 1 failed: b.service on web (127.0.0.5)\t")};
        QTRY_COMPARE_WITH_TIMEOUT(notifications().mid(before.size()), expected, 5000);
        QVERIFY(quiet.mutes().isEmpty());
    }

    void end_sumsUpTroublesByKind_data() {
        QTest::addColumn<QList<ServiceChange>>("changes");
        QTest::addColumn<QString>("summary");
        const QString a = QStringLiteral("a.service");
        const QString b = QStringLiteral("b.service");
        QTest::newRow("all back") << QList{change(kWeb, a, ServiceState::Active, ServiceState::Failed),
                                           change(kWeb, a, ServiceState::Failed, ServiceState::Active)}
                                  << QStringLiteral("While muted: 2 changes on web (127.0.0.5), now all running");
        QTest::newRow("failed and stopped")
            << QList{change(kWeb, a, ServiceState::Active, ServiceState::Inactive),
                     change(kWeb, b, ServiceState::Active, ServiceState::Failed)}
            << QStringLiteral(
                   "While muted: 2 changes on web (127.0.0.5), now 1 stopped: a.service; 1 failed: b.service");
        QTest::newRow("offline") << QList{change(kWeb, {}, ServiceState::Unknown, ServiceState::Offline)}
                                 << QStringLiteral("While muted: 1 change on web (127.0.0.5), now 1 offline: web "
                                                   "(127.0.0.5)");
        QTest::newRow("offline and back")
            << QList{change(kWeb, {}, ServiceState::Unknown, ServiceState::Offline),
                     change(kWeb, {}, ServiceState::Offline, ServiceState::Unknown)}
            << QStringLiteral("While muted: 2 changes on web (127.0.0.5), now all running");
    }
    void end_sumsUpTroublesByKind() {
        QFETCH(QList<ServiceChange>, changes);
        QFETCH(QString, summary);
        fleetStore();
        const auto fleet = watchWithClock();
        QuietHours &quiet = fleet->quietHours();
        QSignalSpy told(&quiet, &QuietHours::summaryReady);
        quiet.mute(MuteScope::server(kWeb), std::nullopt);
        for (const ServiceChange &seen : changes)
            see(*fleet, seen);
        quiet.unmute(MuteScope::server(kWeb));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(), summary);
    }

    // The history lists a muted change as any other, saying it was muted.
    void history_saysWhatWasMuted() {
        fleetStore();
        const auto fleet = watchWithClock();
        fleet->quietHours().mute(MuteScope::serviceOn(kWeb, QStringLiteral("a.service")), std::nullopt);
        see(*fleet, change(kWeb, QStringLiteral("a.service"), ServiceState::Active, ServiceState::Failed));
        see(*fleet, change(kWeb, QStringLiteral("b.service"), ServiceState::Active, ServiceState::Failed));
        ChangeHistoryDialog dialog(fleet->history());
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("changeHistoryTable"));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("active \u2192 failed"));
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("active \u2192 failed (muted)"));
    }

    // A service's details mute it on its server alone (the choice of how long), and unmute it.
    void details_muteAndUnmuteTheService() {
        fleetStore();
        const auto fleet = watchWithClock();
        QuietHours &quiet = fleet->quietHours();
        const MuteScope scope = MuteScope::serviceOn(kWeb, QStringLiteral("a.service"));
        MuteDialog choice(quiet, scope, QStringLiteral("a.service on web"));
        choice.findChild<QRadioButton *>(QStringLiteral("muteUntilUnmutedRadio"))->click();
        choice.findChild<QPushButton *>(QStringLiteral("muteButton"))->click();
        QCOMPARE(quiet.mutes(), (QList<Mute>{{scope, std::nullopt}}));
        ServiceDetails details(nullptr, kWeb, QStringLiteral("a.service"), &quiet);
        auto *unmute = details.findChild<QPushButton *>(QStringLiteral("unmuteServiceButton"));
        QVERIFY(!unmute->isHidden());
        QCOMPARE(unmute->toolTip(), QStringLiteral("Muted until unmuted"));
        unmute->click();
        QVERIFY(quiet.mutes().isEmpty());
        QVERIFY(unmute->isHidden());
        QVERIFY(details.findChild<QPushButton *>(QStringLiteral("muteServiceButton")));
    }

    void store_withoutMutes_staysByteForByte() {
        const QByteArray file = QuietHoursFiles::kWithoutMutes;
        storeWith(file);
        {
            QuietHours quiet(*m_store, [this] { return m_now; });
            QVERIFY(quiet.mutes().isEmpty());
            QCOMPARE(storedFile(), file);
            quiet.muteForAnHour(MuteScope::server(kWeb));
            QVERIFY(storedFile() != file);
            quiet.unmute(MuteScope::server(kWeb));
            QCOMPARE(storedFile(), file);
        }
        // A mute that ended while Velkora was not running is dropped at the start, the key with it.
        storeWith(QuietHoursFiles::kWithAnEndedMute, true);
        QuietHours quiet(*m_store, [this] { return m_now; });
        QVERIFY(quiet.mutes().isEmpty());
        QCOMPARE(storedFile(), file);
    }

    void store_keepsMutesAcrossARestart() {
        const QByteArray file = R"({"appServersList":[],"watch":"off"})";
        storeWith(file);
        {
            QuietHours quiet(*m_store, [this] { return m_now; });
            quiet.mute(MuteScope::server(kWeb), m_now.addSecs(3600).addMSecs(250));
            quiet.mute(MuteScope::group(QStringLiteral("web")), std::nullopt);
            quiet.mute(MuteScope::serviceOn(kDb, QStringLiteral("a.service")), m_now.addDays(2));
        }
        QCOMPARE(storedFile(), QuietHoursFiles::kThreeMutes);
        storeWith({}, true);
        m_now = m_now.addSecs(30 * 60);
        QuietHours quiet(*m_store, [this] { return m_now; });
        const QList<Mute> expected{{MuteScope::server(kWeb), QDateTime(QDate(2027, 1, 1), QTime(23, 0), Qt::UTC)},
                                   {MuteScope::group(QStringLiteral("web")), std::nullopt},
                                   {MuteScope::serviceOn(kDb, QStringLiteral("a.service")),
                                    QDateTime(QDate(2027, 1, 3), QTime(22, 0), Qt::UTC)}};
        QCOMPARE(quiet.mutes(), expected);
    }

    // A deleted server takes its own mutes and its services' along, silently; a group's stays.
    void deletedServer_takesItsMutesAlong() {
        fleetStore();
        QuietHours quiet(*m_store, [this] { return m_now; });
        QSignalSpy summaries(&quiet, &QuietHours::summaryReady);
        quiet.mute(MuteScope::server(kWeb), std::nullopt);
        quiet.mute(MuteScope::serviceOn(kWeb, QStringLiteral("a.service")), std::nullopt);
        quiet.mute(MuteScope::serviceOn(kDb, QStringLiteral("a.service")), std::nullopt);
        quiet.mute(MuteScope::group(QStringLiteral("web")), std::nullopt);
        awaitTask(m_store->deleteServer(kWeb));
        const QList<Mute> left{{MuteScope::serviceOn(kDb, QStringLiteral("a.service")), std::nullopt},
                               {MuteScope::group(QStringLiteral("web")), std::nullopt}};
        QCOMPARE(quiet.mutes(), left);
        QCOMPARE(m_store->storedMutes(), left);
        QCOMPARE(summaries.count(), 0);
    }

    void store_passesOverWhatItCannotRead() {
        storeWith(QuietHoursFiles::kSomeUnreadable);
        const QList<Mute> readable{{MuteScope::server(kWeb), std::nullopt}};
        QCOMPARE(m_store->storedMutes(), readable);
    }
};

VELKORA_TEST_MAIN(TestQuietHours, QApplication)
#include "tst_QuietHours.moc"
