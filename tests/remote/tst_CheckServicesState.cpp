#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestFiles.h"
#include "TestLimits.h"
#include "TestMain.h"
#include "TestNames.h"
#include "TestStore.h"
#include "remote/CheckServicesState.h"
#include "remote/ServiceVerdicts.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "store/RecordCodec.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace std::chrono_literals;

// Nothing: a state that carries no detail, a start given up on.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<ServiceState>)
Q_DECLARE_METATYPE(std::optional<BootState>)
Q_DECLARE_METATYPE(ServiceAction)
// Each stored server's address and state, in stored order.
using ServerStates = QList<std::pair<QString, ServerState>>;
Q_DECLARE_METATYPE(ServerStates)

namespace {

// Room for the stand-in "slow" unit, which answers a status read after two seconds.
constexpr auto kStatusTimeout = 5s;

// Keeps what the error callback was told, so that a test can check the failures and their order
// after the survey has ended.
struct ErrorDialog {
    QString server; // address:port as the dialog names them
    QString message;
    // The default lets a test that only cares about the address leave the kind out.
    FailureKind kind = FailureKind::Other;
};

// Gives the entries as compact JSON, which can be compared character by character with the stored
// snapshot. Starting from an explicit array makes an empty list come out as [] and not as null.
QString text(const QList<ServerStatus> &entries) {
    Json array = Json::array();
    for (const ServerStatus &entry : entries)
        array.push_back(RecordCodec::toJson(entry));
    return QString::fromStdString(array.dump());
}

// One recorded answer of real systemd and sudo (tests/data/real-systemd), byte for byte.
QString realOutput(const QString &file) {
    // The folder is a string literal set at build time and is joined with the "/" by the compiler,
    // so the macro has to expand to a quoted string.
    QFile recorded(QStringLiteral(VELKORA_REAL_OUTPUTS_DIR "/") + file);
    // Ends the whole run, since a row without its recording would otherwise test an empty answer
    // and fail for a misleading reason.
    if (!recorded.open(QIODevice::ReadOnly))
        qFatal("missing recorded output %s", qPrintable(file));
    return QString::fromUtf8(recorded.readAll());
}

// The detail a service entry stores; nothing for the states that carry none.
std::optional<QString> storedDetail(const ServiceStatus &service) {
    // Returning nothing keeps "this state has no detail" apart from a detail that happens to be
    // empty.
    return ServiceStates::carriesDetail(service.state) ? std::optional(service.detail) : std::nullopt;
}

// Stands before the SSH test host on a loopback address of its own. The first connection it takes is
// held without a word (a server too busy to answer within the time limit) or closed at once (a dropped
// connection); every later one is passed on to sshd.
class FirstConnectionSpoiled : public QObject {
public:
    enum class Spoil { Silent, Dropped };

    // Port 0 lets the system choose a free port, which port() then reports. The sockets are served
    // by the event loop of the thread that creates this object, so that loop has to run while a
    // survey waits.
    FirstConnectionSpoiled(Spoil spoil, quint16 sshdPort) {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.6")), 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, spoil, sshdPort] {
            // One newConnection signal can stand for several waiting connections, so all of them
            // are taken here.
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                // Makes this object the owner of the client. The connection held in silence is not
                // closed from this side and stays open until the other end gives up or this object
                // goes.
                client->setParent(this);
                // Every connection counts, the spoiled one too: one failed attempt and one repeat
                // make 2.
                if (m_taken++ == 0) {
                    if (spoil == Spoil::Dropped)
                        client->disconnectFromHost();
                    continue;
                }
                // As a child of the client, the onward socket is deleted together with it.
                auto *upstream = new QTcpSocket(client);
                // Returns before the connection stands. Bytes the client sends in the meantime
                // wait in the socket's buffer.
                upstream->connectToHost(QHostAddress::LocalHost, sshdPort);
                // The receiving socket is the context object, so the connection ends with it and
                // the lambda is not called on a deleted socket.
                connect(client, &QTcpSocket::readyRead, upstream, [=] { upstream->write(client->readAll()); });
                connect(upstream, &QTcpSocket::readyRead, client, [=] { client->write(upstream->readAll()); });
                // When one side closes, the other follows. disconnectFromHost first sends what is
                // still buffered, so the last bytes get through, and it does nothing on a socket
                // that is already closed, so the two do not keep triggering each other.
                connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            }
        });
    }
    QString address() const { return m_server.serverAddress().toString(); }
    QString port() const { return QString::number(m_server.serverPort()); }
    int taken() const { return m_taken; }

private:
    QTcpServer m_server;
    int m_taken = 0;
};

} // namespace

// Placed after the unnamed namespace because the macro specialises a global template, which is not
// possible from inside another namespace.
Q_DECLARE_METATYPE(FirstConnectionSpoiled::Spoil)

class TestCheckServicesState : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    // Holds the reports of the latest survey in the order they arrived.
    QList<ErrorDialog> m_dialogs;

    QString port() const { return QString::number(m_host->port()); }
    // Surveys the stored servers with a new checker, so that nothing but the store carries over
    // from one survey to the next. Once it returns, m_dialogs holds the failures of this run only.
    // An error that ends the survey comes out of here as an exception.
    QList<ServerStatus> survey() {
        m_dialogs.clear();
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        return awaitTask(checker.serversChecker([this](const ServerErrorReport &report) {
            m_dialogs.append({report.address + QStringLiteral(":") + report.port, report.message, report.kind});
        }));
    }
    // An empty action only reads the state; otherwise the action is carried out and the state read
    // after it. An error such as a missing record or an expired time limit reaches the caller as a
    // VelkoraError.
    ServiceVerdicts::Verdict singleVerdict(const QString &address, const QString &service, const QString &action = {},
                                           SshLimits limits = shortLimits(kStatusTimeout)) {
        CheckServicesState checker(testStore(), limits);
        return action.isEmpty() ? awaitTask(checker.serviceState(address, service))
                                : awaitTask(checker.statusStartStopService(address, service, action));
    }
    ServiceState single(const QString &address, const QString &service, const QString &action = {}) {
        return singleVerdict(address, service, action).state;
    }
    // Reads the stored text as it is, without decoding it, so that tests can compare the exact
    // form. It is empty if no snapshot was ever stored.
    std::optional<QString> storedSnapshot() {
        return DataBaseTestAccess::prefs(testStore()).string(DataBase::serversData);
    }

private slots:
    // The host is started once for all tests; the three addresses let it appear as three servers
    // with separate logins.
    void initTestCase() {
        VELKORA_START_HOST(
            m_host, QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
        awaitTask(testStore().init());
    }
    void init() {
        // Without a host there is nothing to put back.
        if (!m_host)
            return;
        // Several tests compare the complete list of recorded calls, so calls from the test before
        // must not remain.
        m_host->clearCalls();
        // Together with the next line this undoes what the sudo refusal test changes on the shared
        // host.
        m_host->setSudoPassword(SshTestHost::kPassword);
        m_host->setSudoUserListed(true);
    }

    void readStatus_realAnswers_data() {
        // The full text as the server would send it, with sudo's prompt in front where there is
        // one.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<ServiceState>("state");
        // Empty for NotFound, the one state here that the reader explains no further.
        QTest::addColumn<QString>("detail");
        // sudo's prompt has no line feed: the first line of systemctl lands on it.
        const QString prompt = realOutput(QStringLiteral("01-status-velk-ok.stderr"));
        // Adds a row from a recording. Files ending in .stdout get the recorded prompt put before
        // them, because both streams reach the reader as one text; .stderr files are used as they
        // are.
        const auto recorded = [&](const char *tag, const char *file, ServiceState state, const char *detail) {
            const QString name = QLatin1String(file);
            QTest::newRow(tag) << QString((name.endsWith(QLatin1String(".stdout")) ? prompt : QString()) +
                                          realOutput(name))
                               << state << detail;
        };
        recorded("running", "01-status-velk-ok.stdout", ServiceState::Active,
                 "Active: active (running) since Tue 2026-12-15 11:57:48 UTC; 8s ago");
        recorded("stopped, journal of earlier runs", "02-status-velk-off.stdout", ServiceState::Inactive,
                 "Active: inactive (dead)");
        recorded("failed", "03-status-velk-fail.stdout", ServiceState::Failed,
                 "Active: failed (Result: exit-code) since Tue 2026-12-15 11:57:48 UTC; 12s ago");
        recorded("missing unit", "05-status-ghost-svc.stderr", ServiceState::NotFound, "");
        recorded("nginx", "12-status-nginx.stdout", ServiceState::Active,
                 "Active: active (running) since Tue 2026-12-15 11:57:48 UTC; 29s ago");
        recorded("template instance", "13-status-velk-at@1.stdout", ServiceState::Active,
                 "Active: active (running) since Tue 2026-12-15 11:57:48 UTC; 32s ago");
        recorded("oneshot whose start failed", "14d-status-velk-failstart.stdout", ServiceState::Failed,
                 "Active: failed (Result: exit-code) since Tue 2026-12-15 11:58:26 UTC; 1s ago");
        recorded("LANG=C", "21-status-velk-ok-LANG-C.stdout", ServiceState::Active,
                 "Active: active (running) since Tue 2026-12-15 11:57:48 UTC; 55s ago");
        // The refusal may run over several lines, and all of them are kept, without the prompt
        // that precedes the first.
        recorded("wrong sudo password", "19-sudo-wrong-password.stderr", ServiceState::SudoRefused,
                 "Sorry, try again.\nsudo: no password was provided\nsudo: 1 incorrect password attempt");
        recorded("no sudo password", "20-sudo-empty-stdin.stderr", ServiceState::SudoRefused,
                 "sudo: no password was provided\nsudo: a password is required");
        recorded("user not in sudoers", "sudo-not-in-sudoers.stderr", ServiceState::SudoRefused,
                 "velkprobe is not in the sudoers file.");
        recorded("user listed for another host", "sudo-not-allowed-on-host.stderr", ServiceState::SudoRefused,
                 "velkprobe is not allowed to run sudo on vm.");
        recorded("user listed for another command", "sudo-not-allowed-command.stderr", ServiceState::SudoRefused,
                 "Sorry, user velkprobe is not allowed to execute '/usr/bin/systemctl status -- web' as root on vm.");
        // Here systemctl and not sudo refuses, so the answer must not count as SudoRefused. It
        // stays Unknown, with the server's words as the detail.
        recorded("systemctl without rights", "18-start-velk-off-no-sudo.stderr", ServiceState::Unknown,
                 "Failed to start velk-off.service: Access denied\nSee system logs and 'systemctl status "
                 "velk-off.service' for details.");
        // Goes in without the prompt that the other .stdout recordings get, so the reader must not
        // depend on finding one.
        QTest::newRow("no prompt") << realOutput(QStringLiteral("22-status-velk-ok-p-empty.stdout"))
                                   << ServiceState::Active
                                   << "Active: active (running) since Tue 2026-12-15 11:57:48 UTC; 57s ago";
        // The start shared by the rows below, which then differ in their Active line.
        const QString header =
            prompt + QStringLiteral(u"\u25cf web.service - Web\n     Loaded: loaded "
                                    u"(/lib/systemd/system/web.service; enabled; preset: enabled)\n");
        // The word after "Active:" decides and the one in brackets does not: a unit that is active
        // (exited) still counts as Active.
        QTest::newRow("active (exited)")
            << QString(header + "     Active: active (exited) since Tue 2026-12-15 09:00:00 UTC; 1h ago\n")
            << ServiceState::Active << "Active: active (exited) since Tue 2026-12-15 09:00:00 UTC; 1h ago";
        // A reload happens while the service keeps running, so it counts as Active and not as
        // Changing.
        QTest::newRow("reloading")
            << QString(header + "     Active: reloading (reload) since Tue 2026-12-15 09:00:00 UTC; 1s ago\n")
            << ServiceState::Active << "Active: reloading (reload) since Tue 2026-12-15 09:00:00 UTC; 1s ago";
        // The same line also carries "Result: exit-code", which must not turn a restarting unit
        // into a failed one.
        QTest::newRow("activating (auto-restart)")
            << QString(header + "     Active: activating (auto-restart) (Result: exit-code) since Tue 2026-12-15 "
                                "09:00:00 UTC; 3s ago\n")
            << ServiceState::Changing
            << "Active: activating (auto-restart) (Result: exit-code) since Tue 2026-12-15 09:00:00 UTC; 3s ago";
        QTest::newRow("deactivating")
            << QString(header + "     Active: deactivating (stop-sigterm) since Tue "
                                "2026-12-15 09:00:00 UTC; 1s ago\n")
            << ServiceState::Changing
            << "Active: deactivating (stop-sigterm) since Tue 2026-12-15 09:00:00 UTC; 1s ago";
        // Only the first Active line is the unit's state. The second belongs to the journal
        // excerpt after the empty line and says the opposite.
        QTest::newRow("journal quotes a running state")
            << QString(header +
                       "     Active: inactive (dead)\n\nDec 15 08:00:00 host web[42]: Active: active (running)\n")
            << ServiceState::Inactive << "Active: inactive (dead)";
        // The Loaded line outranks the Active line: a unit without a file is reported by systemd
        // as inactive (dead), but here it has to be NotFound.
        QTest::newRow("referred to, no unit file")
            << QString(prompt + QStringLiteral(u"\u25cb web.service\n     Loaded: not-found (Reason: Unit "
                                               u"web.service not found.)\n     Active: inactive (dead)\n"))
            << ServiceState::NotFound << "";
        // The prompt has no line feed, so the message does not start its line and has to be found
        // further in.
        QTest::newRow("missing unit, a prompt of the server's own")
            << "Password: Unit ghost.service could not be found.\n"
            << ServiceState::NotFound << "";
        // Four lines go in and three come out: the second holds nothing but a prompt and is
        // dropped, while the first keeps its prompt because sudo's words follow it.
        QTest::newRow("wrong password, a prompt of the server's own")
            << "Password: Sorry, try again.\nPassword: \nsudo: no password was provided\nsudo: 1 incorrect password "
               "attempt\n"
            << ServiceState::SudoRefused
            << "Password: Sorry, try again.\nsudo: no password was provided\nsudo: 1 incorrect password attempt";
        // A text made up of the prompt alone counts as empty and gets a sentence of its own, so
        // that the detail is not blank.
        QTest::newRow("empty") << prompt << ServiceState::Unknown << "The server's answer was empty.";
        // The detail keeps the first three lines that have text: the empty line is left out and
        // "four" is cut off.
        QTest::newRow("garbage") << "one\ntwo\n\nthree\nfour\n" << ServiceState::Unknown << "one\ntwo\nthree";
    }
    void readStatus_realAnswers() {
        QFETCH(QString, answer);
        QFETCH(ServiceState, state);
        QFETCH(QString, detail);
        const ServiceVerdicts::Verdict verdict = ServiceVerdicts::readStatus(answer);
        QCOMPARE(verdict.state, state);
        QCOMPARE(verdict.detail, detail);
    }

    // The Loaded line says how the unit boots, in each state systemd 252 printed; a line without a state
    // of the file (a unit systemd does not know, no line at all) says nothing of it.
    void readStatus_bootState_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<std::optional<BootState>>("boot");
        const QString prompt = realOutput(QStringLiteral("01-status-velk-ok.stderr"));
        const auto recorded = [&](const char *file, std::optional<BootState> boot) {
            QTest::newRow(file) << QString(prompt + realOutput(QLatin1String(file))) << boot;
        };
        const auto file = [](UnitFileState state, std::optional<UnitPreset> preset = std::nullopt) {
            return std::optional(BootState{state, preset});
        };
        recorded("30-status-velk-ok-enabled.stdout", file(UnitFileState::Enabled, UnitPreset::Enabled));
        recorded("31-status-velk-off-disabled.stdout", file(UnitFileState::Disabled, UnitPreset::Enabled));
        recorded("32-status-velk-failstart-static.stdout", file(UnitFileState::Static));
        recorded("33-status-velk-ind-indirect.stdout", file(UnitFileState::Indirect, UnitPreset::Enabled));
        recorded("34-status-velk-link-linked.stdout", file(UnitFileState::Linked, UnitPreset::Enabled));
        recorded("35-status-cron-masked-running.stdout", file(UnitFileState::Masked));
        recorded("36-status-cron-masked.stdout", file(UnitFileState::Masked));
        recorded("37-status-cron-masked-runtime.stdout", file(UnitFileState::Masked));
        recorded("38-status-velk-off-enabled-runtime.stdout", file(UnitFileState::EnabledRuntime, UnitPreset::Enabled));
        recorded("39-status-velk-ok-running-disabled.stdout", file(UnitFileState::Disabled, UnitPreset::Enabled));
        recorded("40-status-velk-transient.stdout", file(UnitFileState::Transient));
        recorded("13-status-velk-at@1.stdout", file(UnitFileState::Enabled, UnitPreset::Enabled));
        QTest::newRow("missing unit") << realOutput(QStringLiteral("05-status-ghost-svc.stderr"))
                                      << std::optional<BootState>();
        QTest::newRow("wrong sudo password")
            << realOutput(QStringLiteral("19-sudo-wrong-password.stderr")) << std::optional<BootState>();
        const auto loaded = [&](const char *tag, const char *line, std::optional<BootState> boot) {
            QTest::newRow(tag) << QString(prompt + QStringLiteral(u"\u25cf web.service - Web\n     Loaded: ") +
                                          QLatin1String(line) +
                                          QStringLiteral("\n     Active: active (running) since Tue 2026-12-15 "
                                                         "09:00:00 UTC; 1h ago\n"))
                               << boot;
        };
        loaded("referred to, no unit file", "not-found (Reason: Unit web.service not found.)", std::nullopt);
        loaded("bad setting", "bad-setting (Reason: Unit web.service has a bad unit file setting.)", std::nullopt);
        loaded("older systemd's vendor preset",
               "loaded (/lib/systemd/system/web.service; disabled; vendor preset: "
               "enabled)",
               file(UnitFileState::Disabled, UnitPreset::Enabled));
        loaded("preset disabled", "loaded (/lib/systemd/system/web.service; enabled; preset: disabled)",
               file(UnitFileState::Enabled, UnitPreset::Disabled));
        loaded("a path with a semicolon", "loaded (/etc/systemd/system/a; b.service; generated)",
               file(UnitFileState::Generated));
        loaded("bad unit file", "loaded (/etc/systemd/system/web.service; bad; preset: enabled)",
               file(UnitFileState::Bad, UnitPreset::Enabled));
        loaded("only a path", "loaded (/etc/systemd/system/web.service)", std::nullopt);
        loaded("a state of no systemd", "loaded (/etc/systemd/system/web.service; sometimes; preset: enabled)",
               std::nullopt);
        loaded("unclosed", "loaded (/etc/systemd/system/web.service; enabled", std::nullopt);
        loaded("a preset of no systemd", "loaded (/etc/systemd/system/web.service; enabled; preset: maybe)",
               file(UnitFileState::Enabled));
        QTest::newRow("journal quotes a Loaded line")
            << "Dec 15 08:00:00 host web[42]: Loaded: loaded (/x.service; enabled)\n"
            << std::optional<BootState>();
    }
    void readStatus_bootState() {
        QFETCH(QString, answer);
        QFETCH(std::optional<BootState>, boot);
        QCOMPARE(ServiceVerdicts::readStatus(answer).bootState, boot);
    }

    // A server's answer of megabytes makes a detail of a few hundred characters, cut on a character's
    // boundary and marked, since the detail is stored with the snapshot; the status text keeps every word.
    void readStatus_longDetail_isCutStatusTextWhole_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<QString>("detail");
        const QString prompt = realOutput(QStringLiteral("01-status-velk-ok.stderr"));
        const QString header = prompt + QStringLiteral(u"\u25cf web.service - Web\n");
        const QString fourMiB(4 * 1024 * 1024, u'x');
        const QString active = QStringLiteral("Active: failed (Result: exit-code) since Tue 2026-12-15 09:00:00 UTC; ");
        QTest::newRow("Active line of 4 MiB")
            << QString(header + "     " + active + fourMiB + "\n") << ServiceState::Failed
            << QString(QString(active + fourMiB).left(300) + u'\u2026');
        QTest::newRow("sudo's refusal of 4 MiB")
            << QString(prompt + "sudo: " + fourMiB + "\n") << ServiceState::SudoRefused
            << QString(QString("sudo: " + fourMiB).left(300) + u'\u2026');
        QTest::newRow("an answer of 4 MiB that says nothing known")
            << fourMiB << ServiceState::Unknown << QString(fourMiB.left(300) + u'\u2026');
        // U+1F600 is two UTF-16 units; here the first of them is the 300th character.
        const QString padded = active + QString(299 - active.size(), u'x');
        QTest::newRow("a character of two UTF-16 units at the cut")
            << QString(header + "     " + padded + QStringLiteral(u"\U0001F600 more\n")) << ServiceState::Failed
            << QString(padded + u'\u2026');
        const QString exactly = active + QString(300 - active.size(), u'y');
        QTest::newRow("300 characters, kept whole")
            << QString(header + "     " + exactly + "\n") << ServiceState::Failed << exactly;
        QTest::newRow("an ordinary Active line, kept whole")
            << QString(prompt + realOutput(QStringLiteral("03-status-velk-fail.stdout"))) << ServiceState::Failed
            << "Active: failed (Result: exit-code) since Tue 2026-12-15 11:57:48 UTC; 12s ago";
        QTest::newRow("an ordinary sudo refusal, kept whole")
            << realOutput(QStringLiteral("19-sudo-wrong-password.stderr")) << ServiceState::SudoRefused
            << "Sorry, try again.\nsudo: no password was provided\nsudo: 1 incorrect password attempt";
    }
    void readStatus_longDetail_isCutStatusTextWhole() {
        QFETCH(QString, answer);
        QFETCH(ServiceState, state);
        QFETCH(QString, detail);
        const ServiceVerdicts::Verdict verdict = ServiceVerdicts::readStatus(answer);
        QCOMPARE(verdict.state, state);
        QCOMPARE(verdict.detail, detail);
        QCOMPARE(verdict.statusText, QString(answer).remove(realOutput(QStringLiteral("01-status-velk-ok.stderr"))));
    }

    void verdicts_followSystemd_data() {
        QTest::addColumn<QString>("unitKind");
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<std::optional<QString>>("detail"); // what the survey stores
        const std::optional<QString> noDetail;
        const auto detail = [](const char *text) { return std::optional(QString::fromUtf8(text)); };
        QTest::newRow("running") << "active" << ServiceState::Active << noDetail;
        QTest::newRow("stopped") << "inactive" << ServiceState::Inactive << noDetail;
        QTest::newRow("missing unit") << "" << ServiceState::NotFound << noDetail;
        QTest::newRow("referred to, no unit file") << "not-found-loaded" << ServiceState::NotFound << noDetail;
        QTest::newRow("failed") << "failed" << ServiceState::Failed
                                << detail(
                                       "Active: failed (Result: exit-code) since Tue 2026-12-15 08:00:00 UTC; 2h ago");
        QTest::newRow("activating") << "activating" << ServiceState::Changing
                                    << detail("Active: activating (start) since Tue 2026-12-15 09:59:58 UTC; 2s ago");
        QTest::newRow("deactivating")
            << "deactivating" << ServiceState::Changing
            << detail("Active: deactivating (stop-sigterm) since Tue 2026-12-15 09:59:58 UTC; 2s ago");
        QTest::newRow("active but exited") << "exited" << ServiceState::Active << noDetail;
        QTest::newRow("running, journal quotes stopped") << "both" << ServiceState::Active << noDetail;
        QTest::newRow("stopped, journal quotes running") << "quoting" << ServiceState::Inactive << noDetail;
        QTest::newRow("answer on stderr only") << "stderr-only" << ServiceState::Inactive << noDetail;
        QTest::newRow("an answer systemd never gives")
            << "garbled" << ServiceState::Unknown << detail("Failed to get properties: unknown test state");
        const QString longActive =
            QStringLiteral("Active: failed (Result: exit-code) since Tue 2026-12-15 08:00:00 UTC; 2h ago ") +
            QString(300, u'x');
        QTest::newRow("failed, its Active line a mebibyte")
            << "long-failed" << ServiceState::Failed << std::optional(QString(longActive.left(300) + u'\u2026'));
    }
    void verdicts_followSystemd() {
        QFETCH(QString, unitKind);
        QFETCH(ServiceState, state);
        QFETCH(std::optional<QString>, detail);
        QString service = QStringLiteral("unit-") + QLatin1String(QTest::currentDataTag());
        for (QChar &c : service)
            c = c.isLetterOrNumber() ? c : u'-';
        m_host->setUnit(service, unitKind);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {service}}});
        const QList<ServerStatus> snapshot = survey();
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot.at(0).state, ServerState::Online);
        QCOMPARE(snapshot.at(0).services.at(0).state, state);
        QCOMPARE(storedDetail(snapshot.at(0).services.at(0)), detail);
        if (detail)
            QVERIFY(storedSnapshot().value_or(QString()).contains(*detail));
        // The single check reads the same way; its detail is there for every state.
        const ServiceVerdicts::Verdict verdict = singleVerdict(QStringLiteral("127.0.0.1"), service);
        QCOMPARE(verdict.state, state);
        if (detail)
            QCOMPARE(verdict.detail, *detail);
    }

    void survey_mixedFleet_storesExactSnapshotAndReportsInOrder() {
        QTcpServer silent; // accepts TCP, never sends a banner
        QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.4")), 0));
        const QString refusedPort = QString::number(SshTestHost::freePort());
        for (const auto &[name, kind] : {std::pair{"web", "active"}, {"db", "inactive"}, {"broken", "failed"}})
            m_host->setUnit(QLatin1String(name), QLatin1String(kind));
        m_host->setUnit(QStringLiteral("ghost"), {});
        storeServers({
            {QStringLiteral("127.0.0.1"), port(), {"web", "db", "broken", "ghost"}},
            {QStringLiteral("127.0.0.2"), port(), {"web"}, QStringLiteral("wrong")},
            {QStringLiteral("127.0.0.4"), QString::number(silent.serverPort()), {"web"}},
            {QStringLiteral("127.0.0.5"), refusedPort, {"web", "db"}},
            {QStringLiteral("127.0.0.3"), port(), {}, QStringLiteral("wrong too")},
        });
        const QList<ServerStatus> snapshot = survey();

        const QString offlineWeb = serviceEntryText("web", "offline", "offline");
        const QString expected =
            QStringLiteral("[") +
            QStringLiteral(R"({"serverIp":"127.0.0.1","serverState":"online","serviceList":[%1,%2,%3,%4]},)")
                .arg(serviceEntryText("web", "active", "   _Stop_    ", {}, bootKeys("enabled", "enabled")),
                     serviceEntryText("db", "inactive", "   _Start_   ", {}, bootKeys("disabled", "enabled")),
                     serviceEntryText("broken", "failed", QStringLiteral(u" \u00d7 _Start_   "),
                                      "Active: failed (Result: exit-code) since Tue 2026-12-15 08:00:00 UTC; 2h ago",
                                      bootKeys("enabled", "enabled")),
                     serviceEntryText("ghost", "notFound", "NotFound")) +
            QStringLiteral(R"({"serverIp":"127.0.0.2","serverState":"offline","serviceList":[%1]},)").arg(offlineWeb) +
            QStringLiteral(R"({"serverIp":"127.0.0.4","serverState":"offline","serviceList":[%1]},)").arg(offlineWeb) +
            QStringLiteral(R"({"serverIp":"127.0.0.5","serverState":"offline","serviceList":[%1,%2]},)")
                .arg(offlineWeb, serviceEntryText("db", "offline", "offline")) +
            QStringLiteral(R"({"serverIp":"127.0.0.3","serverState":"online","serviceList":[]}])");
        QCOMPARE(text(snapshot), expected);
        QCOMPARE(storedSnapshot(), expected);

        QCOMPARE(m_dialogs.size(), 3);
        QCOMPARE(m_dialogs.at(0).server, QStringLiteral("127.0.0.2:") + port());
        QVERIFY2(m_dialogs.at(0).message.contains(QStringLiteral("All authentication methods failed")),
                 qPrintable(m_dialogs.at(0).message));
        QCOMPARE(m_dialogs.at(1).server, QStringLiteral("127.0.0.4:%1").arg(silent.serverPort()));
        QCOMPARE(m_dialogs.at(2).server, QStringLiteral("127.0.0.5:") + refusedPort);
        QVERIFY2(m_dialogs.at(2).message.contains(QStringLiteral("refused")), qPrintable(m_dialogs.at(2).message));
        // Each failure says what kind it is, for the short reason on the server's header.
        QCOMPARE(m_dialogs.at(0).kind, FailureKind::LoginRefused);
        QCOMPARE(m_dialogs.at(1).kind, FailureKind::TimedOut);
        QCOMPARE(m_dialogs.at(2).kind, FailureKind::Refused);
        // The server without services was never asked for a login.
        QVERIFY(!m_host->log().contains(QStringLiteral("password for velkora-test from 127.0.0.3")));
    }

    // A failure that says nothing about the server (our own time limit hit, a dropped connection) is tried
    // once more before the server is called offline; a refused login is not, so that no account is locked.
    void survey_failureSayingNothingAboutTheServer_isTriedOnceMore_data() {
        // Both rows lead to the same result, so the kind of spoiling is the only column.
        QTest::addColumn<FirstConnectionSpoiled::Spoil>("spoil");
        QTest::newRow("first connection silent") << FirstConnectionSpoiled::Spoil::Silent;
        QTest::newRow("first connection dropped") << FirstConnectionSpoiled::Spoil::Dropped;
    }
    void survey_failureSayingNothingAboutTheServer_isTriedOnceMore() {
        QFETCH(FirstConnectionSpoiled::Spoil, spoil);
        // Stands between the checker and the real sshd, and has to exist until the survey is over,
        // since it passes on the data of the second attempt.
        FirstConnectionSpoiled spoiled(spoil, quint16(m_host->port()));
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        storeServers({{spoiled.address(), spoiled.port(), {"web"}}});
        const QList<ServerStatus> snapshot = survey();
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot.at(0).state, ServerState::Online);
        QCOMPARE(snapshot.at(0).services.at(0).state, ServiceState::Active);
        // One spoiled connection and one that worked; a higher number would mean more than a
        // single repeat.
        QCOMPARE(spoiled.taken(), 2);
        // The first failure must not be reported once the repeat has succeeded.
        QVERIFY(m_dialogs.isEmpty());
    }
    void survey_refusedLogin_isNotTriedAgain() {
        // Counts sshd's own log lines, which show what really reached the server and not what the
        // checker says it did.
        const auto refusals = [this] { return m_host->log().count(QStringLiteral("Failed password for ")); };
        // The host is shared and its log may already hold refusals from earlier tests, so only the
        // increase is compared.
        const qsizetype before = refusals();
        storeServers({{QStringLiteral("127.0.0.2"), port(), {"web"}, QStringLiteral("wrong")}});
        const QList<ServerStatus> snapshot = survey();
        QCOMPARE(snapshot.at(0).state, ServerState::Offline);
        QCOMPARE(m_dialogs.size(), 1);
        QCOMPARE(m_dialogs.at(0).kind, FailureKind::LoginRefused);
        QCOMPARE(refusals() - before, 1);
    }

    // The first server needs two seconds while the other two are done much sooner. Results
    // therefore arrive out of order, and the test checks that storing and reporting still keep to
    // the stored order.
    void survey_serversFinishingOutOfOrder_areRecordedInStoredOrder() {
        m_host->setUnit(QStringLiteral("slow"), QStringLiteral("slow")); // answers after two seconds
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"slow"}},
                      {QStringLiteral("127.0.0.2"), port(), {"web"}},
                      {QStringLiteral("127.0.0.3"), port(), {"web"}, QStringLiteral("wrong")}});
        // Starts from an empty snapshot, so that whatever the watcher sees belongs to this survey.
        awaitTask(testStore().saveOrUpdateServersData({}));
        // Watch the stored snapshot while the survey runs: it may only ever grow in stored order.
        QList<std::optional<QString>> seen;
        // The timer shares the event loop that runs while the survey is awaited, so it looks at
        // the store between the survey's steps.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Adds a value only when it differs from the last one seen, which leaves the sequence
            // of changes.
            if (seen.isEmpty() || seen.last() != storedSnapshot())
                seen.append(storedSnapshot());
        });
        watcher.start(5);
        m_dialogs.clear();
        QList<std::optional<QString>> snapshotAtDialog;
        // survey() is not used here because the callback also has to record what was stored at the
        // moment of each report.
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        const QList<ServerStatus> snapshot = awaitTask(checker.serversChecker([&](const ServerErrorReport &report) {
            m_dialogs.append({report.address, {}});
            snapshotAtDialog.append(storedSnapshot());
        }));
        watcher.stop();
        const QStringList all{"127.0.0.1", "127.0.0.2", "127.0.0.3"};
        for (const std::optional<QString> &stored : std::as_const(seen)) {
            // Once the empty snapshot has been saved, the store must not be found without one.
            QVERIFY(stored);
            QStringList addresses;
            for (const Json &entry : Json::parse(stored->toStdString()))
                addresses.append(QString::fromStdString(entry["serverIp"]));
            QVERIFY2(all.mid(0, addresses.size()) == addresses, qPrintable(*stored));
        }
        QCOMPARE(text(snapshot), storedSnapshot());
        QCOMPARE(snapshot.size(), 3);
        // The third server failed first, but its dialog waited until the servers before it were recorded.
        QCOMPARE(m_dialogs.size(), 1);
        // By the time the third server is reported, the snapshot must already contain the second.
        QVERIFY(snapshotAtDialog.at(0) && snapshotAtDialog.at(0)->contains(QStringLiteral("127.0.0.2")));
    }

    // Both rows end in the same state and differ in sudo's words, which have to reach the user
    // unchanged.
    void survey_sudoRefusal_isSudosOwnWords_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("detail");
        // sudo asks again after a wrong password; its input is closed after the one line, so it ends at
        // once with these words instead of holding the channel until the time limit.
        QTest::newRow("wrong sudo password")
            << "password"
            << "Sorry, try again.\nsudo: no password was provided\nsudo: 1 incorrect password attempt";
        QTest::newRow("user not in sudoers") << "sudoers"
                                             << "velkora-test is not in the sudoers file.";
    }
    void survey_sudoRefusal_isSudosOwnWords() {
        QFETCH(QString, refusal);
        QFETCH(QString, detail);
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        // The two refusals are set up in different ways: sudo expects another password than the
        // stored one, or does not list the user. The ssh login keeps working in both.
        if (refusal == QLatin1String("password"))
            m_host->setSudoPassword(QStringLiteral("another"));
        else
            m_host->setSudoUserListed(false);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        const QList<ServerStatus> snapshot = survey();
        // A refusal by sudo comes after a successful login, so the server counts as online and
        // only the service shows it.
        QCOMPARE(snapshot.at(0).state, ServerState::Online);
        // Cuts the single service entry out of the snapshot text: everything after the opening of
        // the list, less the last three characters, ]}], which close the list, the server and the
        // array. A line feed appears in JSON as a backslash and an n, so the detail is converted
        // on a copy before it is compared.
        QCOMPARE(text(snapshot).section(QStringLiteral("\"serviceList\":["), 1).chopped(3),
                 serviceEntryText("web", "sudoRefused", "  _Refused_  ",
                                  QString(detail).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
        // This refusal belongs to the service and is stored there; no error is reported for the
        // server.
        QVERIFY(m_dialogs.isEmpty());
        // The empty action reads the state and the second one tries a start; both must give the
        // same refusal.
        for (const QString &action : {QString(), QStringLiteral("start")}) {
            const ServiceVerdicts::Verdict verdict =
                singleVerdict(QStringLiteral("127.0.0.1"), QStringLiteral("web"), action);
            QCOMPARE(verdict.state, ServiceState::SudoRefused);
            QCOMPARE(verdict.detail, detail);
        }
        // The refused start must not have changed the unit.
        QCOMPARE(m_host->unit(QStringLiteral("web")), QStringLiteral("inactive"));
    }

    // The invalid names would mean something else on a command line: a pattern can match many
    // units and a leading hyphen reads as an option. The two valid rows show that suffixes and
    // template instances are still let through.
    void storedNames_onlyUnitNamesReachSystemctl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ServiceState>("state");
        QTest::newRow("glob") << "*" << ServiceState::InvalidName;
        QTest::newRow("pattern") << "nginx*" << ServiceState::InvalidName;
        QTest::newRow("option") << "-H" << ServiceState::InvalidName;
        QTest::newRow("space") << "a b" << ServiceState::InvalidName;
        QTest::newRow("separator") << "x;y" << ServiceState::InvalidName;
        // A name made of permitted letters only, refused for its length.
        QTest::newRow("256 characters") << QString(256, u'a') << ServiceState::InvalidName;
        QTest::newRow("with suffix") << "nginx.service" << ServiceState::Active;
        // NotFound is the server's answer and not the checker's, so it shows that a name with @
        // was really sent.
        QTest::newRow("template instance") << "getty@tty1" << ServiceState::NotFound;
    }
    void storedNames_onlyUnitNamesReachSystemctl() {
        QFETCH(QString, name);
        QFETCH(ServiceState, state);
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("nginx"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("getty@tty1"), {});
        // A valid service stands before the tested name on the same server, to show that a bad
        // name does not affect its neighbour.
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web", name}}});
        const QList<ServerStatus> snapshot = survey();
        QCOMPARE(snapshot.at(0).state, ServerState::Online);
        QCOMPARE(snapshot.at(0).services.at(0).state, ServiceState::Active);
        QCOMPARE(snapshot.at(0).services.at(1).state, state);
        // Every state other than InvalidName means that the name was accepted and the server
        // asked.
        const bool valid = state != ServiceState::InvalidName;
        if (!valid)
            QCOMPARE(storedDetail(snapshot.at(0).services.at(1)), InputRules::serviceNameRule());
        // systemctl saw unit names only, each after "--".
        QStringList names;
        // Three arguments exactly: the name arrives as one piece, after the "--" that ends the
        // options.
        for (const QStringList &call : m_host->systemctlCalls()) {
            QCOMPARE(call.size(), 3);
            QCOMPARE(call.at(0), QStringLiteral("status"));
            QCOMPARE(call.at(1), QStringLiteral("--"));
            names.append(call.at(2));
        }
        // The services of one server may be asked in any order, so the names are sorted before
        // they are compared.
        names.sort();
        // Already in sorted order, because both valid names come before "web". A new valid row
        // needs a name that does so too.
        const QStringList sent = valid ? QStringList{name, QStringLiteral("web")} : QStringList{QStringLiteral("web")};
        QCOMPARE(names, sent);
        if (valid) {
            QCOMPARE(single(QStringLiteral("127.0.0.1"), name), state);
            return;
        }
        // Drops the survey's call for "web", so that the final check sees only what the single
        // operations sent.
        m_host->clearCalls();
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        // The survey stores a bad name as a state, but a single operation throws, and does so
        // before anything is run on the server.
        QVERIFY_THROWS_EXCEPTION(VelkoraError, awaitTask(checker.serviceState(QStringLiteral("127.0.0.1"), name)));
        QVERIFY_THROWS_EXCEPTION(VelkoraError, awaitTask(checker.statusStartStopService(
                                                   QStringLiteral("127.0.0.1"), name, QStringLiteral("start"))));
        QVERIFY(m_host->sudoCalls().isEmpty());
    }

    // The usable ports are the two ends of the range and 22; the others lie just outside it,
    // overflow or are no number at all.
    void storedPorts_unusableFailsThatServerAlone_data() {
        QTest::addColumn<QString>("storedPort");
        QTest::addColumn<bool>("usable");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("22") << "22" << true;
        QTest::newRow("65535") << "65535" << true;
        QTest::newRow("65536") << "65536" << false;
        // 65558 - 65536 = 22, so a port cut to 16 bits would reach a real service on another port.
        QTest::newRow("65558, which 16 bits make 22") << "65558" << false;
        // Larger than 2147483647, the most a 32-bit int holds, so the conversion itself has to
        // notice it.
        QTest::newRow("too long for an int") << "99999999999" << false;
        QTest::newRow("no number") << "abc" << false;
    }
    void storedPorts_unusableFailsThatServerAlone() {
        QFETCH(QString, storedPort);
        QFETCH(bool, usable);
        const QString address = QStringLiteral("127.0.0.7");
        QTcpServer port22; // accepts, never answers: where a port cut to 16 bits would land
        // Ports below 1024 often need special rights, so the test is skipped where this one cannot
        // be opened.
        if (!port22.listen(QHostAddress(address), 22))
            QSKIP(qPrintable(QStringLiteral("cannot listen on %1:22: %2").arg(address, port22.errorString())));
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        // The second server is in order and must still be surveyed after the first has failed.
        storeServers({{address, storedPort, {"web"}}, {QStringLiteral("127.0.0.1"), port(), {"web"}}});
        const QList<ServerStatus> snapshot = survey();
        QCOMPARE(snapshot.size(), 2);
        // Offline in every row, as no ssh server answers on this address even for a usable port.
        // The rows differ in the reason given.
        QCOMPARE(snapshot.at(0).state, ServerState::Offline);
        QCOMPARE(snapshot.at(1).state, ServerState::Online);
        QCOMPARE(m_dialogs.size(), 1);
        QCOMPARE(m_dialogs.at(0).server, QStringLiteral("%1:%2").arg(address, storedPort));
        const QString &message = m_dialogs.at(0).message;
        // The port rule has to appear in the message exactly when the port is unusable. A usable
        // port fails for another reason, and its message must not blame the port.
        QVERIFY2(message.contains(InputRules::portRule()) != usable, qPrintable(message));
        if (!usable) {
            // The message quotes the port as stored, so that the user can find the wrong entry.
            QVERIFY2(message.contains(QLatin1Char('"') + storedPort + QLatin1Char('"')), qPrintable(message));
            CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
            QVERIFY_THROWS_EXCEPTION(VelkoraError, awaitTask(checker.serviceState(address, QStringLiteral("web"))));
        }
        // The connection may already have been taken in by the event loop or may still wait in the
        // system; a wait of 0 looks for the latter without delay.
        const bool reached22 = port22.hasPendingConnections() || port22.waitForNewConnection(0);
        // Only a stored "22" may have reached this listener. With 65558 a connection here would
        // show that the number had been cut.
        QCOMPARE(reached22, storedPort == QLatin1String("22"));
    }

    // Sets two kinds of damage side by side: an unreadable answer costs only its own server, while
    // an unreadable record ends the survey and leaves what was stored before it.
    void survey_brokenAnswerOrRecord_data() {
        QTest::addColumn<QString>("secondUnit");
        QTest::addColumn<QString>("secondRecord");
        QTest::addColumn<bool>("surveyFails");
        QTest::addColumn<ServerStates>("storedAfter");
        QTest::newRow("invalid UTF-8 makes the server offline") << "invalid-utf8"
                                                                << "" << false
                                                                << ServerStates{{"127.0.0.1", ServerState::Online},
                                                                                {"127.0.0.2", ServerState::Offline},
                                                                                {"127.0.0.3", ServerState::Online}};
        // The user name is a number here. The third server is in order but must be missing from
        // the snapshot, because the survey stopped at the second.
        QTest::newRow("a user name that is no text ends the survey there")
            << "active"
            << R"({"ipAddress":"127.0.0.2","port":"22","userName":7,"services":["odd"]})" << true
            << ServerStates{{"127.0.0.1", ServerState::Online}};
    }
    void survey_brokenAnswerOrRecord() {
        QFETCH(QString, secondUnit);
        QFETCH(QString, secondRecord);
        QFETCH(bool, surveyFails);
        QFETCH(ServerStates, storedAfter);
        m_host->setUnit(QStringLiteral("good"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("odd"), secondUnit);
        // The broken server is in the middle, which shows both what was stored before it and
        // whether the survey went on after it.
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"good"}},
                      {QStringLiteral("127.0.0.2"), port(), {"odd"}},
                      {QStringLiteral("127.0.0.3"), port(), {"good"}}});
        // The record is replaced directly in the preferences, because storeServers builds its
        // records from typed values. The list has to be stored before this, as value() needs one
        // to exist.
        if (!secondRecord.isEmpty()) {
            PreferencesStore &prefs = DataBaseTestAccess::prefs(testStore());
            QStringList records = prefs.stringList(DataBase::appServersList).value();
            records[1] = secondRecord;
            prefs.setStringList(DataBase::appServersList, records);
        }
        if (surveyFails)
            QVERIFY_THROWS_EXCEPTION(VelkoraError, survey());
        else
            survey();
        ServerStates stored;
        // Reads from the store and not from the result, since a survey that throws returns
        // nothing.
        for (const ServerStatus &entry : awaitTask(testStore().fetchData()))
            stored.append({entry.serverIp, entry.state});
        QCOMPARE(stored, storedAfter);
        // Only the survey that completes reports the damaged answer through the callback, so only
        // then is there an entry to look at.
        if (!surveyFails)
            QVERIFY2(m_dialogs.at(0).message.contains(QStringLiteral("UTF-8")), qPrintable(m_dialogs.at(0).message));
    }

    // With five services and room for one or two sessions, the server turns some channels away.
    // The checker still has to bring back an answer for each service.
    void survey_serverAllowingFewSessions_answersEveryService_data() {
        QTest::addColumn<int>("maxSessions");
        QTest::addColumn<QString>("address"); // a new host key each: an address of its own
        QTest::newRow("MaxSessions 1") << 1 << "127.0.0.9";
        QTest::newRow("MaxSessions 2") << 2 << "127.0.0.10";
    }
    void survey_serverAllowingFewSessions_answersEveryService() {
        QFETCH(int, maxSessions);
        QFETCH(QString, address);
        // Starts a host of its own, so that the limit does not apply to the host the other tests
        // share. The limit is set before the start.
        SshTestHost host({address});
        host.setMaxSessions(maxSessions);
        // An empty text means the host has started; otherwise it says why not.
        const QString error = host.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Goes with the next list by position: svc0 is active and expected as Active, up to svc4,
        // which has an empty kind and is expected as NotFound.
        const QStringList kinds{"active", "inactive", "failed", "activating", ""};
        const QList<ServiceState> states{ServiceState::Active, ServiceState::Inactive, ServiceState::Failed,
                                         ServiceState::Changing, ServiceState::NotFound};
        QStringList services;
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            services.append(QStringLiteral("svc%1").arg(i));
            host.setUnit(services.last(), kinds.at(i));
        }
        storeServers({{address, QString::number(host.port()), services}});
        const QList<ServerStatus> snapshot = survey();
        // value(0) gives an empty entry if there was no report, where at(0) would not be allowed.
        QVERIFY2(m_dialogs.isEmpty(), qPrintable(m_dialogs.value(0).message));
        QCOMPARE(snapshot.at(0).state, ServerState::Online);
        QList<ServiceState> stored;
        for (const ServiceStatus &service : snapshot.at(0).services)
            stored.append(service.state);
        // The order is compared as well, so an answer that was refused and asked for again must
        // still land on its own service.
        QCOMPARE(stored, states);
        // The server did turn channels away.
        QVERIFY2(host.log().contains(QStringLiteral("no more sessions")), qPrintable(host.log()));
    }

    // Beside the status reads, one listing of the failed units (no sudo): those not among the services show
    // as found, each with its Active words, whatever the listing holds; what could not be read is said in
    // a note. The services read and the record stay as they are.
    void survey_readsFailedUnitsNobodyWatches_data() {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("refusesPlain");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("note");
        const QStringList both{QStringLiteral("backup.service"), QStringLiteral("tick.timer")};
        QTest::newRow("as systemd prints it") << QByteArray() << false << both << QString();
        QTest::newRow("a systemctl without --plain")
            << QByteArray() << true << both << QStringLiteral("systemctl on this server does not know --plain");
        QTest::newRow("garbage") << QByteArray("\x01\x02garbage\n") << false << QStringList()
                                 << QStringLiteral("1 line(s) of systemctl's list of failed units");
        QTest::newRow("cut short") << QByteArray("backup.service loaded failed failed Backup\ntick.ti") << false
                                   << QStringList{QStringLiteral("backup.service")}
                                   << QStringLiteral("1 line(s) of systemctl's list of failed units");
        QTest::newRow("an escaped name") << QByteArray("my\\x2dunit.service loaded failed failed Mine\n") << false
                                         << QStringList{QStringLiteral("my\\x2dunit.service")} << QString();
        QTest::newRow("more than a command may print")
            << QByteArray(4 * 1024 * 1024 + 16, 'x') << false << QStringList()
            << QStringLiteral("Its failed units could not be read:");
    }
    void survey_readsFailedUnitsNobodyWatches() {
        QFETCH(QByteArray, listing);
        QFETCH(bool, refusesPlain);
        QFETCH(QStringList, found);
        QFETCH(QString, note);
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setUnit(QStringLiteral("backup"), QStringLiteral("failed"));
        m_host->setUnit(QStringLiteral("tick.timer"), QStringLiteral("failing"));
        m_host->setListsFailedUnits(true);
        m_host->setFailedListing(listing);
        m_host->setRefusesPlain(refusesPlain);
        const auto restore = qScopeGuard([this] {
            m_host->setListsFailedUnits(false);
            m_host->setFailedListing({});
            m_host->setRefusesPlain(false);
            m_host->setUnit(QStringLiteral("backup"), {});
            m_host->setUnit(QStringLiteral("tick.timer"), {});
        });
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        const QList<ServerStatus> snapshot = survey();
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot.at(0).state, ServerState::Online);
        QStringList shown;
        for (const ServiceStatus &service : snapshot.at(0).services) {
            if (!service.discovered)
                continue;
            shown.append(service.serviceName);
            QCOMPARE(service.state, ServiceState::Failed);
            QCOMPARE(service.detail, QStringLiteral("failed (failed)"));
        }
        // The suite's host keeps the failed units of its other cases: as systemd prints it, each is listed.
        if (listing.isEmpty()) {
            for (const QString &name : QDir(m_host->unitFile({})).entryList(QDir::Files, QDir::Name)) {
                const QString unit = name.contains(u'.') ? name : name + QStringLiteral(".service");
                if (QStringList{"failed", "failing", "long-failed"}.contains(m_host->unit(name)) &&
                    !found.contains(unit))
                    found.append(unit);
            }
            found.sort();
        }
        QCOMPARE(shown, found);
        QCOMPARE(snapshot.at(0).services.value(0).serviceName, QStringLiteral("web"));
        QCOMPARE(snapshot.at(0).services.value(0).state, ServiceState::Active);
        QVERIFY2(note.isEmpty() ? snapshot.at(0).discoveryNote.isEmpty()
                                : snapshot.at(0).discoveryNote.startsWith(note),
                 qPrintable(snapshot.at(0).discoveryNote));
        QCOMPARE(awaitTask(testStore().serverRecords()).value(0).services, QStringList{QStringLiteral("web")});
        QVERIFY(m_dialogs.isEmpty());
    }

    // Twelve is more than the ten sessions OpenSSH allows on one connection by default.
    void survey_twelveServicesOnOneServer_allAnswer() {
        QStringList services;
        for (int i = 0; i < 12; ++i) {
            services.append(QStringLiteral("svc%1").arg(i));
            // Even numbers are stopped and odd ones run, so an answer assigned to a neighbouring
            // service shows up.
            m_host->setUnit(services.last(), i % 2 ? QStringLiteral("active") : QStringLiteral("inactive"));
        }
        storeServers({{QStringLiteral("127.0.0.1"), port(), services}});
        const QList<ServerStatus> snapshot = survey();
        QCOMPARE(snapshot.at(0).services.size(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(snapshot.at(0).services.at(i).state, i % 2 ? ServiceState::Active : ServiceState::Inactive);
    }

    // With no servers stored, the survey returns an empty list and leaves the earlier snapshot in
    // place instead of overwriting it with [].
    void survey_withoutServers_touchesNothing() {
        storeServers({});
        // Written directly as text. The entry is incomplete on purpose of the check below, which
        // compares the text and does not decode it.
        DataBaseTestAccess::prefs(testStore())
            .setString(DataBase::serversData, QStringLiteral(R"([{"serverIp":"old"}])"));
        QVERIFY(survey().isEmpty());
        QCOMPARE(storedSnapshot(), QStringLiteral(R"([{"serverIp":"old"}])"));
        QVERIFY(m_host->sudoCalls().isEmpty());
    }

    // The first survey leaves a snapshot with both servers. After one is deleted and another
    // added, the second survey has to follow the changed list and not that snapshot.
    void survey_followsTheStoredServers() {
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}, {QStringLiteral("127.0.0.2"), port(), {"web"}}});
        survey();
        awaitTask(testStore().deleteServer(QStringLiteral("127.0.0.1")));
        awaitTask(testStore().updateServerList(QStringLiteral("127.0.0.3"), port(), SshTestHost::kUser,
                                               SshTestHost::kPassword));
        QStringList addresses;
        for (const ServerStatus &entry : survey())
            addresses.append(entry.serverIp);
        QCOMPARE(addresses, (QStringList{"127.0.0.2", "127.0.0.3"}));
    }

    // The kind after the action is checked on the host as well, so that the verdict is not only
    // what the checker believes.
    void startStop_actsThenReadsTheState_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("action");
        QTest::addColumn<ServiceState>("verdict");
        QTest::addColumn<QString>("after");
        QTest::newRow("start a stopped service") << "inactive"
                                                 << "start" << ServiceState::Active << "active";
        QTest::newRow("stop a running service") << "active"
                                                << "stop" << ServiceState::Inactive << "inactive";
        // A start is sent even if the service already runs, and the result is the same as for a
        // stopped one.
        QTest::newRow("start a running service") << "active"
                                                 << "start" << ServiceState::Active << "active";
        QTest::newRow("stop a stopped service") << "inactive"
                                                << "stop" << ServiceState::Inactive << "inactive";
        // The verdict comes from the state read after the action, which is how a service that
        // fails straight after its start is noticed.
        QTest::newRow("a start that fails at once") << "failing"
                                                    << "start" << ServiceState::Failed << "failing";
        QTest::newRow("start a failed service") << "failed"
                                                << "start" << ServiceState::Active << "active";
        QTest::newRow("stop a starting service") << "activating"
                                                 << "stop" << ServiceState::Inactive << "inactive";
    }
    void startStop_actsThenReadsTheState() {
        QFETCH(QString, before);
        QFETCH(QString, action);
        QFETCH(ServiceState, verdict);
        QFETCH(QString, after);
        m_host->setUnit(QStringLiteral("web"), before);
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(single(QStringLiteral("127.0.0.1"), QStringLiteral("web"), action), verdict);
        // Gives only a lower bound, so a slow machine does not make the test fail.
        QVERIFY(clock.elapsed() >= 1000); // the state is read a second after the action
        QCOMPARE(m_host->unit(QStringLiteral("web")), after);
        // Exactly two commands, the action and then the status. -S makes sudo read the password
        // from its input, so it does not appear among the arguments.
        QCOMPARE(m_host->sudoCalls(), (QList<QStringList>{{"-S", "systemctl", action, "--", "web"},
                                                          {"-S", "systemctl", "status", "--", "web"}}));
    }

    // The two limits are set far apart on either side of the two seconds the start takes, so each
    // row shows which of them applies to an action.
    void startStop_waitsLongerThanAStatusRead_data() {
        QTest::addColumn<int>("statusSeconds");
        QTest::addColumn<int>("actionSeconds");
        QTest::addColumn<std::optional<ServiceState>>("verdict"); // nothing: the start is given up on
        // The stand-in's start of this kind takes two seconds.
        QTest::newRow("within the action limit, beyond the status limit")
            << 1 << 6 << std::optional(ServiceState::Active);
        // Here the status limit of 6 seconds would be enough, so giving up proves that the action
        // limit of 1 second was used.
        QTest::newRow("beyond the action limit") << 6 << 1 << std::optional<ServiceState>();
    }
    void startStop_waitsLongerThanAStatusRead() {
        QFETCH(int, statusSeconds);
        QFETCH(int, actionSeconds);
        QFETCH(std::optional<ServiceState>, verdict);
        // A unit of its own per row: a start given up on still ends on the server later.
        const QString service = QStringLiteral("slowstart%1").arg(actionSeconds);
        m_host->setUnit(service, QStringLiteral("slow-start"));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {service}}});
        // Starts from the usual short limits and changes only the two under test.
        SshLimits limits = shortLimits(kStatusTimeout);
        limits.commandTimeout = std::chrono::seconds(statusSeconds);
        limits.actionTimeout = std::chrono::seconds(actionSeconds);
        // Both outcomes are accepted by the code and checked against the row: a state must match
        // the expected one, and an exception is right only where no state is expected.
        try {
            const ServiceState result =
                singleVerdict(QStringLiteral("127.0.0.1"), service, QStringLiteral("start"), limits).state;
            QCOMPARE(std::optional(result), verdict);
        } catch (const VelkoraError &failure) {
            // Also checks the wording, so that some other VelkoraError is not taken for the
            // expired limit.
            QVERIFY2(!verdict && failure.message().startsWith(QStringLiteral("No complete answer from 127.0.0.1:")),
                     qPrintable(failure.message()));
        }
    }

    // What real systemctl and sudo print for an action: their refusals are kept word for word, their notes
    // on links made or removed, a warning that goes on regardless, and sudo's prompt are not.
    void refusalOf_realAnswers_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("enable") << "60-enable-velk-off.stderr"
                                << "";
        QTest::newRow("disable") << "61-disable-velk-off.stderr"
                                 << "";
        QTest::newRow("enable --now") << "62-enable-now-velk-off.stderr"
                                      << "";
        QTest::newRow("disable --now") << "63-disable-now-velk-off.stderr"
                                       << "";
        QTest::newRow("mask") << "64-mask-velk-lib-running.stderr"
                              << "";
        QTest::newRow("unmask") << "69-unmask-velk-lib.stderr"
                                << "";
        QTest::newRow("reset-failed") << "72-reset-failed-velk-fail.stderr"
                                      << "";
        QTest::newRow("daemon-reload") << "75-daemon-reload.stderr"
                                       << "";
        QTest::newRow("mask of a missing unit") << "82-mask-ghost-svc.stderr"
                                                << "";
        QTest::newRow("start of a masked unit") << "66-start-velk-lib-masked.stderr"
                                                << "Failed to start velk-lib.service: Unit velk-lib.service is masked.";
        QTest::newRow("enable of a masked unit")
            << "68-enable-velk-lib-masked.stderr"
            << "Failed to enable unit: Unit file /etc/systemd/system/velk-lib.service is masked.";
        QTest::newRow("mask of a unit in /etc")
            << "70-mask-velk-ok-in-etc.stderr"
            << "Failed to mask unit: File /etc/systemd/system/velk-ok.service already exists.";
        QTest::newRow("reload of a unit that cannot")
            << "71-reload-velk-ok-cannot.stderr"
            << "Failed to reload velk-ok.service: Job type reload is not applicable for unit velk-ok.service.";
        QTest::newRow("reset-failed of a unit never started")
            << "74-reset-failed-velk-off-not-failed.stderr"
            << "Failed to reset failed state of unit velk-off.service: Unit velk-off.service not loaded.";
        QTest::newRow("daemon-reload without sudo rights") << "76-daemon-reload-no-sudo-rights.stderr"
                                                           << "velkora-nosudo is not in the sudoers file.";
        QTest::newRow("a start that fails")
            << "77-start-velk-failstart.stderr"
            << "Job for velk-failstart.service failed because the control process exited with error code.";
        QTest::newRow("restart of a missing unit")
            << "78-restart-ghost-svc.stderr"
            << "Failed to restart ghost-svc.service: Unit ghost-svc.service not found.";
        QTest::newRow("enable without sudo rights") << "80-enable-velk-off-no-sudo-rights.stderr"
                                                    << "velkora-nosudo is not in the sudoers file.";
        QTest::newRow("enable of a missing unit")
            << "81-enable-ghost-svc.stderr"
            << "Failed to enable unit: Unit file ghost-svc.service does not exist.";
        QTest::newRow("wrong sudo password")
            << "19-sudo-wrong-password.stderr"
            << "Sorry, try again.\nsudo: no password was provided\nsudo: 1 incorrect password attempt";
    }
    void refusalOf_realAnswers() {
        QFETCH(QString, file);
        QFETCH(QString, refusal);
        QCOMPARE(ServiceVerdicts::refusalOf(realOutput(file)), refusal);
    }

    // The status of a masked unit, and of a failed one after reset-failed, as real systemd prints them; and
    // what `systemctl show -p CanReload` says.
    void readStatus_afterUnitActions_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<ServiceState>("state");
        const QString prompt = realOutput(QStringLiteral("01-status-velk-ok.stderr"));
        QTest::newRow("masked, still running")
            << QString(prompt + realOutput(QStringLiteral("65-status-velk-lib-masked-running.stdout")))
            << ServiceState::Active;
        QTest::newRow("masked, stopped") << QString(prompt +
                                                    realOutput(QStringLiteral("67-status-velk-lib-masked.stdout")))
                                         << ServiceState::Inactive;
        QTest::newRow("failed, then reset")
            << QString(prompt + realOutput(QStringLiteral("73-status-velk-fail-after-reset.stdout")))
            << ServiceState::Inactive;
    }
    void readStatus_afterUnitActions() {
        QFETCH(QString, answer);
        QFETCH(ServiceState, state);
        QCOMPARE(ServiceVerdicts::readStatus(answer).state, state);
    }
    void readCanReload_saysWhatSystemdSays() {
        QVERIFY(!ServiceVerdicts::readCanReload(realOutput(QStringLiteral("79-show-canreload-velk-ok.stdout"))));
        QVERIFY(ServiceVerdicts::readCanReload(QStringLiteral("CanReload=yes\n")));
        QVERIFY(!ServiceVerdicts::readCanReload(QStringLiteral("CanReload=yesterday\n")));
        QVERIFY(!ServiceVerdicts::readCanReload(QString()));
    }

    // Each action goes to systemctl as its own words, options before "--" and the name after it, then the
    // status is read on the same connection; a refusal comes back in systemctl's words beside the verdict.
    void unitActions_sendTheirWordsThenRead_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("marker"); // a stand-in file beside the unit's state: masked, enabled, reloadable
        QTest::addColumn<ServiceAction>("action");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<ServiceState>("verdict");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("enable") << "inactive"
                                << "" << ServiceAction::Enable << QStringList{"enable", "--", "web"}
                                << ServiceState::Inactive << "";
        QTest::newRow("enable and start now")
            << "inactive"
            << "" << ServiceAction::EnableNow << QStringList{"enable", "--now", "--", "web"} << ServiceState::Active
            << "";
        QTest::newRow("disable and stop now")
            << "active"
            << "enabled" << ServiceAction::DisableNow << QStringList{"disable", "--now", "--", "web"}
            << ServiceState::Inactive << "";
        QTest::newRow("mask a running unit")
            << "active"
            << "" << ServiceAction::Mask << QStringList{"mask", "--", "web"} << ServiceState::Active << "";
        QTest::newRow("start a masked unit")
            << "inactive"
            << "masked" << ServiceAction::Start << QStringList{"start", "--", "web"} << ServiceState::Inactive
            << "Failed to start web.service: Unit web.service is masked.";
        QTest::newRow("unmask") << "inactive"
                                << "masked" << ServiceAction::Unmask << QStringList{"unmask", "--", "web"}
                                << ServiceState::Inactive << "";
        QTest::newRow("reload a unit that cannot")
            << "active"
            << "" << ServiceAction::Reload << QStringList{"reload", "--", "web"} << ServiceState::Active
            << "Failed to reload web.service: Job type reload is not applicable for unit web.service.";
        QTest::newRow("reload a unit that can") << "active"
                                                << "reloadable" << ServiceAction::Reload
                                                << QStringList{"reload", "--", "web"} << ServiceState::Active << "";
        QTest::newRow("reset a failed unit")
            << "failed"
            << "" << ServiceAction::ResetFailed << QStringList{"reset-failed", "--", "web"} << ServiceState::Inactive
            << "";
        QTest::newRow("a start that fails")
            << "failing"
            << "" << ServiceAction::Restart << QStringList{"restart", "--", "web"} << ServiceState::Failed
            << "Job for web.service failed because the control process exited with error code.";
    }
    void unitActions_sendTheirWordsThenRead() {
        QFETCH(QString, before);
        QFETCH(QString, marker);
        QFETCH(ServiceAction, action);
        QFETCH(QStringList, sent);
        QFETCH(ServiceState, verdict);
        QFETCH(QString, refusal);
        m_host->setUnit(QStringLiteral("web"), before);
        const QString markerFile = m_host->unitFile(QStringLiteral("web.")) + marker;
        const auto removeMarkers = qScopeGuard([this] {
            for (const char *kind : {"masked", "enabled", "reloadable"})
                QFile::remove(m_host->unitFile(QStringLiteral("web.")) + QLatin1String(kind));
        });
        if (!marker.isEmpty())
            QVERIFY(QFile(markerFile).open(QIODevice::WriteOnly));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        const ServiceVerdicts::ActionVerdict done =
            awaitTask(checker.act(QStringLiteral("127.0.0.1"), QStringLiteral("web"), action));
        QCOMPARE(done.verdict.state, verdict);
        QCOMPARE(done.refusal, refusal);
        QCOMPARE(m_host->sudoCalls(), (QList<QStringList>{QStringList{"-S", "systemctl"} + sent,
                                                          {"-S", "systemctl", "status", "--", "web"}}));
    }

    // daemon-reload names no unit; CanReload is asked without sudo.
    void serverWideAndReadOnlyCommands_sendTheirWords() {
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        QCOMPARE(awaitTask(checker.reloadUnits(QStringLiteral("127.0.0.1"))), QString());
        QCOMPARE(m_host->sudoCalls(), (QList<QStringList>{{"-S", "systemctl", "daemon-reload"}}));
        QVERIFY(!awaitTask(checker.canReload(QStringLiteral("127.0.0.1"), QStringLiteral("web"))));
        QCOMPARE(m_host->sudoCalls().size(), 1);
        QCOMPARE(m_host->systemctlCalls().last(), (QStringList{"show", "-p", "CanReload", "--", "web"}));

        m_host->setSudoUserListed(false);
        QCOMPARE(awaitTask(checker.reloadUnits(QStringLiteral("127.0.0.1"))),
                 QStringLiteral("%1 is not in the sudoers file.").arg(SshTestHost::kUser));
    }

    // The first address is not stored. The second differs from a stored one by a space at the end,
    // which must not be overlooked, so it has no record either.
    void singleOperations_withoutRecord_failBeforeAnyCommand() {
        storeServers({{QStringLiteral("127.0.0.1"), port(), {"web"}}});
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        QVERIFY_THROWS_EXCEPTION(VelkoraError,
                                 awaitTask(checker.serviceState(QStringLiteral("127.0.0.9"), QStringLiteral("web"))));
        QVERIFY_THROWS_EXCEPTION(
            VelkoraError, awaitTask(checker.statusStartStopService(QStringLiteral("127.0.0.1 "), QStringLiteral("web"),
                                                                   QStringLiteral("stop"))));
        QVERIFY(m_host->sudoCalls().isEmpty());
    }
};

// The moc include below belongs to this source file because the test class with Q_OBJECT is
// defined here.
VELKORA_TEST_MAIN(TestCheckServicesState, QCoreApplication)
#include "tst_CheckServicesState.moc"
