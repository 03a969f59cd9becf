#include "AppUnderTest.h"
#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestMain.h"
#include "TestStore.h"
#include "fleet/FleetWatch.h"
#include "fleet/ServiceListModel.h"
#include "remote/DescriptorBudget.h"
#include "screens/home/ServiceListTitle.h"
#include "store/DataBase.h"
#include "ui/ElidedButton.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

// sshd listens on 16 addresses at most: two test hosts.
constexpr int kServersPerHost = 16;
constexpr int kServers = 2 * kServersPerHost;
// Watched connections the open-files limit leaves room for, beside those kept free for surveys.
constexpr int kFitting = 12;

QString addressOf(int server) {
    return QStringLiteral("127.0.0.%1").arg(server);
}

qsizetype descriptorsOpen() {
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

// The watch under an open-files limit too low for every server: set by the suite before the window exists,
// to what the process holds, the budget's reserve, and room for kFitting watched connections beside those
// it keeps free. The watch keeps the servers that fit; every other server's header says why it is not
// watched; nothing crashes, and the process never holds more descriptors than it may.
class TestWatchLimit : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<SshTestHost>> m_hosts;
    std::unique_ptr<AppUnderTest> m_app;
    qint64 m_limit = 0;

    ServiceWatch &watch() const { return m_app->window()->fleetWatch()->watch(); }
    QStringList notWatched(const ServiceListModel &model) const {
        QStringList servers;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex server = model.index(row, 0);
            if (!server.data(ServiceListModel::WatchNoteRole).toString().isEmpty())
                servers.append(server.data(ServiceListModel::ServerIpRole).toString());
        }
        return servers;
    }
    QString reason() const {
        return QStringLiteral("Not watched: too many open files for this many servers (limit %1)")
            .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(m_limit));
    }
    // Every server online, kFitting of them watched and connected, the others marked with the reason.
    void checkWatchedAndMarked(ServiceListTitle *list) {
        QCOMPARE(list->model()->rowCount(), kServers);
        for (int row = 0; row < kServers; ++row)
            QCOMPARE(list->model()->index(row, 0).data(ServiceListModel::ServerStateRole).value<ServerState>(),
                     ServerState::Online);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(kFitting), 20000);
        const QStringList marked = notWatched(*list->model());
        QCOMPARE(marked.size(), kServers - kFitting);
        for (const QString &server : marked) {
            QVERIFY2(!watch().watchedServers().contains(server), qPrintable(server));
            QCOMPARE(watch().notWatchedReason(server), reason());
        }
        // A header scrolled into view: the name, then why.
        for (int row = 0; row < kServers; ++row) {
            const QString address = list->model()->index(row, 0).data(ServiceListModel::ServerIpRole).toString();
            const QString expected =
                marked.contains(address) ? address + QStringLiteral(" \u2014 ") + reason() : address;
            QCOMPARE(list->header(row)->fullText(), expected);
        }
        QVERIFY2(descriptorsOpen() <= m_limit, qPrintable(QString::number(descriptorsOpen())));
    }

private slots:
    void initTestCase() {
        for (int first = 1; first <= kServers; first += kServersPerHost) {
            QStringList addresses;
            for (int i = first; i < first + kServersPerHost; ++i)
                addresses.append(addressOf(i));
            std::unique_ptr<SshTestHost> host;
            VELKORA_START_HOST(host, addresses);
            host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
            m_hosts.push_back(std::move(host));
        }
        QList<TestServer> servers;
        for (int i = 1; i <= kServers; ++i)
            servers.append(
                {addressOf(i), QString::number(m_hosts.at(size_t((i - 1) / kServersPerHost))->port()), {"web"}});
        awaitTask(testStore().init());
        storeServers(servers);
        testStore().setWatching(true);
        // The preferences' writer holds its temporary file open while a write is under way: the measure is
        // taken once none is.
        DataBaseTestAccess::prefs(testStore()).waitForWrites();
        // The budget takes the measure of what the process holds when it is first asked: now, under the new
        // limit. The test hosts started before keep the limit they had.
        m_limit = descriptorsOpen() + DescriptorBudget::kReserve +
                  qint64(DescriptorBudget::kPerConnection) * (DescriptorBudget::kFreeBesideWatch + kFitting);
        rlimit files{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
        files.rlim_cur = rlim_t(m_limit);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &files), 0);
        QCOMPARE(DescriptorBudget::connectionsAtOnce(1000), DescriptorBudget::kFreeBesideWatch + kFitting);
    }
    void cleanupTestCase() { m_app.reset(); }

    // The first survey hands the watch its connections: it keeps those that fit and lets the others close.
    // A second survey reads the kept ones over their connections and the others anew, with the room the
    // watch left free; what is watched stays as it was.
    void moreServersThanFit_watchesThoseThatFitAndMarksTheOthers() {
        m_app = std::make_unique<AppUnderTest>();
        checkWatchedAndMarked(m_app->surveyedHomeList(30s));
        if (QTest::currentTestFailed())
            return;
        const QStringList watchedBefore = watch().watchedServers();
        AppUnderTest::click(m_app->top<HomePage>(), "refreshButton");
        checkWatchedAndMarked(m_app->surveyedHomeList(30s));
        if (QTest::currentTestFailed())
            return;
        const QStringList watchedAfter = watch().watchedServers();
        QCOMPARE(QSet<QString>(watchedAfter.cbegin(), watchedAfter.cend()),
                 QSet<QString>(watchedBefore.cbegin(), watchedBefore.cend()));
    }

    // Watching no more, no server is marked; watching again, the same servers fit.
    void watchOff_marksNoServer() {
        ServiceListTitle *list = m_app->surveyedHomeList(30s);
        m_app->window()->fleetWatch()->setOn(false);
        QCOMPARE(notWatched(*list->model()), QStringList());
        for (int row = 0; row < kServers; ++row)
            QVERIFY2(!list->header(row)->fullText().contains(reason()), qPrintable(list->header(row)->fullText()));
        m_app->window()->fleetWatch()->setOn(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->watchesConnected(kFitting), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(notWatched(*list->model()).size(), kServers - kFitting, 5000);
    }
};

VELKORA_TEST_MAIN(TestWatchLimit, QApplication)
#include "tst_WatchLimit.moc"
