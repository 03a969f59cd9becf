#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "StartHost.h"
#include "SystemdTestHost.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestStore.h"
#include "remote/CheckServicesState.h"
#include "remote/ServerUnitsReader.h"
#include "remote/ServiceVerdicts.h"
#include "remote/SshCommandChannel.h"
#include "remote/UnitWatcher.h"
#include "store/DataBase.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>

// What real systemd 252 and sudo answer over SSH, on the real systemd test host: one host for the
// whole suite (a boot costs seconds); init() puts its units back into their boot states.
class TestRealSystemd : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemdTestHost> m_host;

    // One fresh login as `user` running `words` with `input` on standard input: what it printed,
    // standard output and error in arrival order (as the survey reads it).
    QByteArray runAs(const QString &user, const QString &password, QStringList words, const QByteArray &input) {
        // The lambda captures by reference and lives only until this full expression ends, so the
        // coroutine has to finish inside awaitTask(); a task kept for later would read dead
        // captures.
        return awaitTask([&]() -> QCoro::Task<QByteArray> {
            SshCommandChannel channel;
            co_await channel.open(m_host->address(), m_host->port(), user, password);
            const QByteArray output = co_await channel.runCommand(std::move(words), input);
            co_await channel.close();
            co_return output;
        }());
    }

    // `sudo -S systemctl VERB -- UNIT` as `user`, with the password and a line feed on standard input.
    QByteArray systemctl(const QString &verb, const QString &unit, const QString &user = SystemdTestHost::kSudoUser,
                         const QString &password = SystemdTestHost::kSudoPassword) {
        return runAs(user, password, sudoSystemctl(verb, unit), password.toUtf8() + '\n');
    }
    QByteArray statusOf(const QString &unit, const QString &user = SystemdTestHost::kSudoUser,
                        const QString &password = SystemdTestHost::kSudoPassword) {
        return systemctl(QStringLiteral("status"), unit, user, password);
    }
    static QStringList sudoSystemctl(const QString &verb, const QString &unit, bool endOfOptions = true) {
        QStringList words{QStringLiteral("sudo"), QStringLiteral("-S"), QStringLiteral("systemctl"), verb};
        if (endOfOptions)
            words << QStringLiteral("--");
        return words << unit;
    }
    // The words, then "[exit N]" with their exit status, all on standard output: SSH carries standard
    // error apart, and the two streams' order on arrival is not the order they were written in.
    static QStringList withExitStatus(const QStringList &words) {
        return QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("\"$@\" 2>&1; echo \"[exit $?]\""), QStringLiteral("sh")} +
               words;
    }

    // What `sudo -S` writes first: its prompt, with no line feed.
    static QByteArray sudoPrompt(const QString &user = SystemdTestHost::kSudoUser) {
        return QByteArray("[sudo] password for ") + user.toUtf8() + QByteArray(": ");
    }

    // A failing command only logs a warning and the test goes on, so the caller has to notice a
    // missing effect by its own checks.
    QString inHost(const QString &shellCommand) {
        int exitCode = -1;
        const QString output = m_host->hostExec({QStringLiteral("sh"), QStringLiteral("-c"), shellCommand}, &exitCode);
        if (exitCode != 0)
            qWarning("in the host, `%s` ended with %d: %s", qPrintable(shellCommand), exitCode, qPrintable(output));
        return output;
    }
    QString activeState(const QString &unit) {
        int exitCode = -1;
        // is-active exits with a non-zero status for a unit that is not active, so the exit code
        // is taken but ignored; the printed word is the answer.
        return m_host->hostExec({QStringLiteral("systemctl"), QStringLiteral("is-active"), unit}, &exitCode).trimmed();
    }

    // Status text without what changes from one call to the next: times, process ids, CPU time, and
    // the journal lines.
    static QString withoutVaryingParts(const QByteArray &status) {
        // The rules run in order over the whole text. The first deletes journal lines, which begin
        // like "Jan 02 10:00:00 "; MultilineOption lets its ^ match at each line. The others keep
        // the label and replace the value: "Main PID: 412" becomes "Main PID: PID", "├─412"
        // becomes "├─PID", and "since Mon 10:00:00; 5s ago" becomes "since TIME".
        static const QList<std::pair<QRegularExpression, QString>> rules{
            {QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d .*\n"),
                                QRegularExpression::MultilineOption),
             QString()},
            {QRegularExpression(QStringLiteral("since [^;\n]*; [^\n]* ago")), QStringLiteral("since TIME")},
            {QRegularExpression(QStringLiteral("(Main PID:|Process:) \\d+")), QStringLiteral("\\1 PID")},
            {QRegularExpression(QStringLiteral("([└├]─)\\d+")), QStringLiteral("\\1PID")},
            {QRegularExpression(QStringLiteral("(CPU|Duration): \\S+")), QStringLiteral("\\1: TIME")},
        };
        QString text = QString::fromUtf8(status);
        for (const auto &[pattern, replacement] : rules)
            text.replace(pattern, replacement);
        return text;
    }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(m_host);
        awaitTask(testStore().init());
    }
    void cleanupTestCase() { m_host.reset(); }

    void init() { m_host->restoreBootStates(); }

    // Where a time follows, the expected text stops at "since ", as the time differs between runs.
    // The stopped row ends in a line feed right after "(dead)", so it matches only when no time
    // follows.
    void status_tellsTheUnitsState_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("running") << "velk-ok"
                                 << "Active: active (running) since ";
        QTest::newRow("stopped") << "velk-off"
                                 << "Active: inactive (dead)\n";
        QTest::newRow("failed") << "velk-fail"
                                << "Active: failed (Result: exit-code) since ";
        QTest::newRow("template instance") << "velk-at@1"
                                           << "Active: active (running) since ";
        QTest::newRow("missing") << "ghost-svc"
                                 << "Unit ghost-svc.service could not be found.\n";
    }
    void status_tellsTheUnitsState() {
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        const QByteArray output = statusOf(unit);
        QVERIFY2(output.startsWith(sudoPrompt()), output.constData());
        QVERIFY2(output.contains(expected.toUtf8()), output.constData());
    }

    void status_ofAUnitStarting_isActivating() {
        // --no-block returns once the start job is queued. Without it systemctl would wait for the
        // start to finish, and the status read next would no longer find the unit activating.
        inHost(QStringLiteral("systemctl start --no-block velk-slow"));
        const QByteArray output = statusOf(QStringLiteral("velk-slow"));
        QVERIFY2(output.contains("Active: activating (start) since "), output.constData());
    }

    void startAndStop_changeTheUnitsState() {
        QCOMPARE(activeState(QStringLiteral("velk-off")), QStringLiteral("inactive"));
        QByteArray output = systemctl(QStringLiteral("start"), QStringLiteral("velk-off"));
        // systemctl prints nothing when a start or stop succeeds, so the prompt has to be the
        // whole output; an error message would add text and fail the comparison.
        QCOMPARE(output, sudoPrompt());
        QCOMPARE(activeState(QStringLiteral("velk-off")), QStringLiteral("active"));
        output = systemctl(QStringLiteral("stop"), QStringLiteral("velk-off"));
        QCOMPARE(output, sudoPrompt());
        QCOMPARE(activeState(QStringLiteral("velk-off")), QStringLiteral("inactive"));
    }

    // Every command passes "--" before the unit's name; systemd must answer as it does without it.
    void endOfOptions_changesNothing_data() {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("unit");
        for (const char *unit : {"velk-ok", "velk-off", "velk-fail", "velk-at@1", "ghost-svc"})
            QTest::addRow("status %s", unit) << "status" << unit;
        for (const char *verb : {"start", "stop"}) {
            for (const char *unit : {"velk-ok", "velk-off", "velk-failstart", "ghost-svc"})
                QTest::addRow("%s %s", verb, unit) << verb << unit;
        }
    }
    void endOfOptions_changesNothing() {
        QFETCH(QString, verb);
        QFETCH(QString, unit);
        const QByteArray input = SystemdTestHost::kSudoPassword.toUtf8() + '\n';
        const auto answer = [&](bool endOfOptions) {
            const QByteArray output = runAs(SystemdTestHost::kSudoUser, SystemdTestHost::kSudoPassword,
                                            withExitStatus(sudoSystemctl(verb, unit, endOfOptions)), input);
            return std::pair(withoutVaryingParts(output), activeState(unit));
        };
        const auto without = answer(false);
        // The first command may have changed the unit: after "start velk-off" it is active, and a
        // second start would meet another state. Putting the boot states back gives both commands
        // the same beginning.
        init();
        const auto with = answer(true);
        // Two runs that both failed early could give equal texts and pass, so the exit marker
        // proves that the shell got to the end of the command.
        QVERIFY2(with.first.contains(QStringLiteral("[exit ")), qPrintable(with.first));
        QCOMPARE(with.first, without.first);
        QCOMPARE(with.second, without.second);
    }

    // The watch's watcher as it runs on a kept connection, for a few seconds: real systemd names the states
    // as the stand-in systemctl of the quick suites does, a line per unit in the order asked (a missing
    // unit as one never started), then the watcher says only that it lives while nothing changes.
    void watcher_reportsTheUnitsStates() {
        const QStringList units{QStringLiteral("velk-ok"), QStringLiteral("velk-off"), QStringLiteral("velk-fail"),
                                QStringLiteral("ghost-svc")};
        const QStringList watcher = QStringList{QStringLiteral("timeout"), QStringLiteral("2.5")} +
                                    UnitWatcher::command(units, std::chrono::seconds(3));
        const QByteArray said =
            runAs(SystemdTestHost::kSudoUser, SystemdTestHost::kSudoPassword, watcher, UnitWatcher::script());
        // The units' states, then the failed units as systemd 252 lists them (26-list-failed-boot.stdout).
        const QByteArray firstReport = "active\ninactive\nfailed\ninactive\n#failed\n"
                                       "velk-fail.service loaded failed failed Velkora reference unit (fails)\n.\n";
        QVERIFY2(said.startsWith(firstReport), said.constData());
        QVERIFY2(said.mid(firstReport.size()).startsWith(".\n"), said.constData());
        const QHash<QString, QString> states = UnitWatcher::latestStates(said, units);
        QCOMPARE(states.value(QStringLiteral("velk-ok")), QStringLiteral("active"));
        QCOMPARE(states.value(QStringLiteral("velk-fail")), QStringLiteral("failed"));
        QCOMPARE(states.value(QStringLiteral("ghost-svc")), QStringLiteral("inactive"));
        QCOMPARE(UnitWatcher::latestFailedListing(said),
                 QByteArray("velk-fail.service loaded failed failed Velkora reference unit (fails)\n"));
    }

    // The snapshot a survey stores, byte for byte, but for the time in a failed unit's Active line.
    void survey_storesWhatSystemdAndSudoSay_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("entries");
        const QString enabled = bootKeys("enabled", "enabled");
        QTest::newRow("sudo user") << SystemdTestHost::kSudoUser << SystemdTestHost::kSudoPassword
                                   << QStringList{
                                          serviceEntryText("velk-ok", "active", "   _Stop_    ", {}, enabled),
                                          serviceEntryText("velk-off", "inactive", "   _Start_   ", {},
                                                           bootKeys("disabled", "enabled")),
                                          serviceEntryText("velk-fail", "failed", QStringLiteral(u" \u00d7 _Start_   "),
                                                           "Active: failed (Result: exit-code) since TIME", enabled),
                                          serviceEntryText("ghost-svc", "notFound", "NotFound"),
                                          serviceEntryText("velk-at@1", "active", "   _Stop_    ", {}, enabled),
                                      };
        QStringList refusals;
        for (const char *unit : {"velk-ok", "velk-off", "velk-fail", "ghost-svc", "velk-at@1"})
            refusals.append(
                serviceEntryText(QLatin1String(unit), "sudoRefused", "  _Refused_  ",
                                 SystemdTestHost::kPlainUser + QStringLiteral(" is not in the sudoers file.")));
        QTest::newRow("user not in sudoers")
            << SystemdTestHost::kPlainUser << SystemdTestHost::kPlainPassword << refusals;
    }
    void survey_storesWhatSystemdAndSudoSay() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, entries);
        DataBase &db = testStore();
        awaitTask(db.clearDatabase());
        awaitTask(db.updateServerList(m_host->address(), QString::number(m_host->port()), user, password));
        for (const char *unit : {"velk-ok", "velk-off", "velk-fail", "ghost-svc", "velk-at@1"})
            awaitTask(db.updateServiceList({m_host->address()}, QLatin1String(unit)));
        CheckServicesState checker(testStore());
        awaitTask(checker.serversChecker({}));
        std::optional<QString> stored = DataBaseTestAccess::prefs(db).string(DataBase::serversData);
        QVERIFY(stored);
        stored->replace(QRegularExpression(QStringLiteral("since [^;\"]+; [^\"]+ ago")), QStringLiteral("since TIME"));
        QCOMPARE(*stored, QStringLiteral(R"([{"serverIp":"%1","serverState":"online","serviceList":[%2]}])")
                              .arg(m_host->address(), entries.join(u',')));
    }

    // The actions on one unit as they are sent, on one connection: enable and disable change what
    // is-enabled says, a masked unit refuses to start in systemd's words until it is unmasked, and
    // reset-failed turns a failed unit inactive. A unit file in /lib stands for a packaged unit: the host's
    // own live in /etc, which systemctl cannot mask.
    void unitActions_changeWhatSystemdSays() {
        inHost(QStringLiteral("cp /etc/systemd/system/velk-off.service /lib/systemd/system/velk-lib.service && "
                              "systemctl daemon-reload"));
        const auto removeCopy = qScopeGuard([this] {
            inHost(QStringLiteral("systemctl unmask velk-lib; systemctl stop velk-lib; "
                                  "rm -f /lib/systemd/system/velk-lib.service; systemctl disable velk-off; "
                                  "systemctl daemon-reload"));
        });
        SshCommandChannel channel;
        awaitTask(channel.open(m_host->address(), m_host->port(), SystemdTestHost::kSudoUser,
                               SystemdTestHost::kSudoPassword));
        // systemctl's or sudo's refusal of the action, as the operator's screens read it.
        const auto refusalOf = [&channel](const char *unit, ServiceAction action) {
            const QByteArray output =
                awaitTask(channel.runCommand(ServiceVerdicts::actionCommand(action, QLatin1String(unit)),
                                             SystemdTestHost::kSudoPassword.toUtf8() + '\n'));
            return ServiceVerdicts::refusalOf(QString::fromUtf8(output));
        };
        const auto enabledState = [this](const char *unit) {
            return m_host->hostExec({QStringLiteral("systemctl"), QStringLiteral("is-enabled"), QLatin1String(unit)})
                .trimmed();
        };

        QCOMPARE(refusalOf("velk-off", ServiceAction::EnableNow), QString());
        QCOMPARE(enabledState("velk-off"), QStringLiteral("enabled"));
        QCOMPARE(activeState(QStringLiteral("velk-off")), QStringLiteral("active"));
        QCOMPARE(refusalOf("velk-off", ServiceAction::DisableNow), QString());
        QCOMPARE(enabledState("velk-off"), QStringLiteral("disabled"));
        QCOMPARE(activeState(QStringLiteral("velk-off")), QStringLiteral("inactive"));

        QCOMPARE(refusalOf("velk-lib", ServiceAction::Mask), QString());
        QCOMPARE(refusalOf("velk-lib", ServiceAction::Start),
                 QStringLiteral("Failed to start velk-lib.service: Unit velk-lib.service is masked."));
        QCOMPARE(activeState(QStringLiteral("velk-lib")), QStringLiteral("inactive"));
        QCOMPARE(refusalOf("velk-lib", ServiceAction::Unmask), QString());
        QCOMPARE(refusalOf("velk-lib", ServiceAction::Start), QString());
        QCOMPARE(activeState(QStringLiteral("velk-lib")), QStringLiteral("active"));

        QCOMPARE(activeState(QStringLiteral("velk-fail")), QStringLiteral("failed"));
        QCOMPARE(refusalOf("velk-fail", ServiceAction::ResetFailed), QString());
        QCOMPARE(activeState(QStringLiteral("velk-fail")), QStringLiteral("inactive"));
        awaitTask(channel.close());
    }

    // The unit chooser's lists of the host, read as a server whose user may sudo and as one whose user
    // may not (neither list needs sudo), counted as the chooser counts them.
    void unitLists_giveTheHostsUnitsWithTheirCounts() {
        inHost(QStringLiteral("systemctl start velk-off"));
        DataBase &db = testStore();
        awaitTask(db.clearDatabase());
        const QStringList addresses = m_host->addresses().mid(0, 2);
        const QString port = QString::number(m_host->port());
        awaitTask(
            db.updateServerList(addresses.at(0), port, SystemdTestHost::kSudoUser, SystemdTestHost::kSudoPassword));
        awaitTask(
            db.updateServerList(addresses.at(1), port, SystemdTestHost::kPlainUser, SystemdTestHost::kPlainPassword));
        ServerUnitsReader reader(db);
        const QList<ServerUnitsReader::Reading> readings = awaitTask(reader.read(addresses));
        UnitCatalogue::Union catalogue;
        for (const ServerUnitsReader::Reading &reading : readings) {
            QVERIFY2(reading.units, qPrintable(reading.failure));
            QCOMPARE(reading.units->notes(), QString());
            catalogue.add(reading.address, *reading.units);
        }
        QHash<QString, std::pair<qsizetype, int>> counts; // servers, running
        for (const UnitCatalogue::CataloguedUnit &unit : catalogue.units())
            counts.insert(unit.name, {unit.servers.size(), unit.running});
        const QList<std::pair<const char *, int>> expected{{"velk-ok.service", 2},
                                                           {"velk-off.service", 2},
                                                           {"velk-at@1.service", 2},
                                                           {"velk-fail.service", 0},
                                                           {"velk-failstart.service", 0},
                                                           {"velk-slow.service", 0},
                                                           {"ssh.service", 2},
                                                           {"dbus.socket", 2},
                                                           {"systemd-tmpfiles-clean.timer", 2}};
        for (const auto &[unit, running] : expected)
            QCOMPARE(counts.value(QLatin1String(unit)), (std::pair<qsizetype, int>{2, running}));
        // A template cannot be started as such, and a unit systemd found no file of is none the host has.
        QVERIFY(!counts.contains(QStringLiteral("velk-at@.service")));
        QVERIFY(!counts.contains(QStringLiteral("auditd.service")));
        // Every service, timer and socket systemd has a unit file of, but for the templates.
        const QStringList files =
            inHost(QStringLiteral("systemctl list-unit-files --type=service,timer,socket --no-legend | "
                                  "awk '$1 !~ /@\\./ {print $1}'"))
                .split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(files.size() > 100);
        for (const QString &file : files)
            QVERIFY2(counts.contains(file), qPrintable(file));
    }

    void sudo_userNotInSudoers_isRefused() {
        const QByteArray output =
            statusOf(QStringLiteral("velk-ok"), SystemdTestHost::kPlainUser, SystemdTestHost::kPlainPassword);
        QVERIFY2(output.contains(SystemdTestHost::kPlainUser.toUtf8().append(" is not in the sudoers file")),
                 output.constData());
        QVERIFY2(!output.contains("Active:"), output.constData());
    }

    // sudo asks again after a wrong password; with input closed it ends instead of waiting.
    void sudo_wrongPasswordWithInputClosed_ends() {
        // The login password is right and only the input for sudo is wrong. sudo reads
        // "wrong-password", says "Sorry, try again." and asks once more, then meets the end of
        // input and gives up, which is why it counts one attempt and not two.
        const QByteArray output =
            runAs(SystemdTestHost::kSudoUser, SystemdTestHost::kSudoPassword,
                  sudoSystemctl(QStringLiteral("status"), QStringLiteral("velk-ok")), "wrong-password\n");
        QVERIFY2(output.contains("Sorry, try again."), output.constData());
        QVERIFY2(output.contains("sudo: 1 incorrect password attempt"), output.constData());
        QVERIFY2(!output.contains("Active:"), output.constData());
    }
};

VELKORA_TEST_MAIN(TestRealSystemd, QCoreApplication)
#include "tst_RealSystemd.moc"
