#include "AwaitTask.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestLimits.h"
#include "TestMain.h"
#include "ThreadCount.h"
#include "remote/HostKeyChange.h"
#include "remote/KnownHosts.h"
#include "remote/ShellQuote.h"
#include "remote/SshCommandChannel.h"
#include "remote/StreamPoller.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <optional>

using namespace std::chrono_literals;

// Commands here answer at once unless a case makes them slow on purpose.
static constexpr auto kStatusTimeout = 3s;

class TestSshCommandChannel : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;

    // Turns a failure into text that can be compared. A task that succeeds gives "<no failure>",
    // which contains none of the expected texts, so a missing failure is caught too. Exceptions
    // other than VelkoraError pass through to the caller.
    QString failureOf(QCoro::Task<> task) {
        try {
            awaitTask(std::move(task));
        } catch (const VelkoraError &error) {
            return error.message();
        }
        return QStringLiteral("<no failure>");
    }
    // Makes a connection for one command, so each call goes through the host key check and the
    // login again. The parameters are values because a coroutine outlives the call that created
    // it, and a reference to a caller's temporary could dangle after the first suspension.
    QCoro::Task<QByteArray> runOnce(QStringList words, QByteArray input, QString password = SshTestHost::kPassword,
                                    SshLimits limits = shortLimits(kStatusTimeout)) {
        SshCommandChannel channel(limits);
        co_await channel.open(QStringLiteral("127.0.0.1"), m_host->port(), SshTestHost::kUser, password);
        const QByteArray output = co_await channel.runCommand(std::move(words), std::move(input));
        // Reached on success; if open or runCommand throws, the channel is destroyed without this
        // call.
        co_await channel.close();
        co_return output;
    }

private slots:
    void initTestCase() { VELKORA_START_HOST(m_host); }
    void init() {
        // m_host is null until a host has been started. Emptying the record lets a case compare
        // all recorded calls with its own.
        if (m_host)
            m_host->clearCalls();
    }

    // Apart from the plain name, each row would be split, expanded, changed or dropped by a shell
    // if it were sent unquoted. The empty word would vanish, leaving systemctl one argument short.
    void quoting_keepsEachWordWhole_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << "nginx";
        QTest::newRow("spaces") << "my service  two";
        QTest::newRow("single quotes") << "it's 'quoted'";
        QTest::newRow("double quotes") << "say \"hi\"";
        QTest::newRow("command substitution") << "$(touch /tmp/velkora-pwned) `id`";
        QTest::newRow("separator and glob") << "a; rm -rf * && echo | cat";
        // The first escape is a real line break, the last one a backslash followed by the letter
        // n. Both must arrive as they are, neither turned into the other.
        QTest::newRow("newline and backslash") << "line1\nline2 \\n";
        QTest::newRow("empty") << "";
    }
    // Passes the word through the remote shell and sudo to systemctl and compares the argument
    // lists that both received. For "my service  two" the sudo list has four entries, the last
    // with both of its spaces; a word that was split would give more.
    void quoting_keepsEachWordWhole() {
        QFETCH(QString, word);
        const QByteArray output = awaitTask(runOnce(
            {QStringLiteral("sudo"), QStringLiteral("-S"), QStringLiteral("systemctl"), QStringLiteral("status"), word},
            SshTestHost::kPassword.toUtf8() + '\n'));
        QCOMPARE(m_host->sudoCalls(), (QList<QStringList>{{"-S", "systemctl", "status", word}}));
        QCOMPARE(m_host->systemctlCalls(), (QList<QStringList>{{"status", word}}));
        QVERIFY(output.contains("could not be found"));
        // The host runs on this machine, so a file created by an expanded command substitution
        // would be found here.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/velkora-pwned")));
        // The password travels on standard input only.
        for (const QStringList &call : m_host->sudoCalls() + m_host->systemctlCalls())
            QVERIFY(!call.join(QLatin1Char(' ')).contains(SshTestHost::kPassword));
    }

    // sudo's prompt, on standard error without a line feed, comes while systemctl's long line is under way on
    // standard output: each stream stays whole, standard error first, and the input arrives.
    void output_keepsEachStreamWholeAndInput() {
        const QByteArray mixed = awaitTask(
            runOnce({QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("printf 'one '; sleep 0.3; printf 'prompt: ' >&2; sleep 0.3; echo two; cat >&2")},
                    "three\n"));
        QCOMPARE(mixed, QByteArray("prompt: three\none two\n"));
    }

    void failures_haveTextsForTheOperator_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong password") << "password"
                                        << "All authentication methods failed";
        // The first letter is left out here and in "imeout" so that the match does not depend on
        // its case.
        QTest::newRow("refused port") << "refused"
                                      << "onnection refused";
        QTest::newRow("silent port") << "silent"
                                     << "imeout";
        QTest::newRow("endless output") << "endless"
                                        << "No complete answer from 127.0.0.1:";
        QTest::newRow("huge output") << "huge"
                                     << "larger than 1 MiB";
    }
    // Each row spoils one part of a setup that would otherwise work: the password, the port or the
    // command.
    void failures_haveTextsForTheOperator() {
        QFETCH(QString, what);
        QFETCH(QString, expected);
        SshLimits limits = shortLimits(kStatusTimeout);
        // 1024 * 1024 is 1,048,576 bytes, and the "huge" row asks head for 3,000,000, so the limit
        // is passed well before the command ends. The expected text names this limit as 1 MiB, so
        // both must change together.
        limits.maxOutputBytes = 1024 * 1024;
        QTcpServer silent; // accepts TCP connections but never says a word
        int port = m_host->port();
        QString password = SshTestHost::kPassword;
        QStringList words{QStringLiteral("true")};
        if (what == QLatin1String("password"))
            password = QStringLiteral("wrong");
        if (what == QLatin1String("refused"))
            port = SshTestHost::freePort();
        if (what == QLatin1String("silent")) {
            // The server object belongs to the whole function because it must keep listening until
            // the attempt times out; closed earlier, the port would refuse the connection instead
            // of staying silent.
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            port = silent.serverPort();
        }
        // Output keeps coming every 0.1 seconds, so a limit that began anew with each piece would
        // not run out. Ten seconds of it are about a hundred lines of two bytes, far below the
        // size limit, so time has to end this command.
        if (what == QLatin1String("endless"))
            words = {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("while :; do echo x; sleep 0.1; done")};
        if (what == QLatin1String("huge"))
            words = {QStringLiteral("head"), QStringLiteral("-c"), QStringLiteral("3000000"),
                     QStringLiteral("/dev/zero")};
        QElapsedTimer clock;
        clock.start();
        // The coroutine reaches its captures through the lambda object, which lives to the end of
        // this full expression. failureOf awaits the task within it; a task stored and awaited
        // later would use a destroyed lambda.
        const QString failure = failureOf([&]() -> QCoro::Task<> {
            SshCommandChannel channel(limits);
            co_await channel.open(QStringLiteral("127.0.0.1"), port, SshTestHost::kUser, password);
            co_await channel.runCommand(words, QByteArray());
        }());
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        QVERIFY2(clock.elapsed() < 10000, "a failure must come within the time limits");
    }

    // A command that keeps running (the watch's stream) lives by whole lines: bytes that never end a line
    // are no sign of life, and more than 64 KiB of them fail the stream at once, however fast they come.
    void stream_livesByWholeLines_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected"); // the failure's text; empty: the stream's one line of 60 KiB
        QTest::newRow("a line of 60 KiB") << "head -c 61440 /dev/zero | tr '\\0' x; echo; sleep 5"
                                          << "";
        QTest::newRow("an endless line") << "yes | tr -d '\\n'"
                                         << "The watcher on 127.0.0.1:%1 sent more than 64 KiB without a line break.";
        QTest::newRow("64 KiB and a byte, then a line feed")
            << "head -c 65537 /dev/zero | tr '\\0' x; sleep 0.5; echo; sleep 5"
            << "The watcher on 127.0.0.1:%1 sent more than 64 KiB without a line break.";
        QTest::newRow("a byte now and then, never a line feed")
            << "while :; do printf x; sleep 0.2; done"
            << "No sign of life from 127.0.0.1:%1 for 2 s; the connection is taken as lost.";
    }
    void stream_livesByWholeLines() {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        QElapsedTimer clock;
        clock.start();
        const QStringList words{QStringLiteral("sh"), QStringLiteral("-c"), script};
        QByteArray said;
        const QString failure = failureOf([&]() -> QCoro::Task<> {
            SshCommandChannel channel(shortLimits(kStatusTimeout));
            co_await channel.open(QStringLiteral("127.0.0.1"), m_host->port(), SshTestHost::kUser,
                                  SshTestHost::kPassword);
            co_await channel.startStream(words, {});
            for (int round = 0; round < 5 && said.isEmpty(); ++round)
                said = co_await channel.nextStreamOutput(2s);
        }());
        if (expected.isEmpty()) {
            QCOMPARE(failure, QStringLiteral("<no failure>"));
            QCOMPARE(said, QByteArray(61440, 'x') + '\n');
        } else {
            QCOMPARE(failure, expected.arg(m_host->port()));
            QCOMPARE(said, QByteArray());
        }
        QVERIFY2(clock.elapsed() < 10000, "a failure must come within the time limits");
    }

    // The watch's waits share a few poll loops: connections waiting for their watchers hold no thread each,
    // a silent one fails on its own deadline without holding up the others' news, and wake() ends its own
    // connection's wait alone.
    void streams_waitTogetherOnAFewThreads() {
        constexpr int kTalking = 16;
        QTemporaryDir dir;
        // Seen by the test host's user too.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
        const QString go = dir.filePath(QStringLiteral("go"));
        // Each says its news once the test lets it (bounded: 200 looks, 10 s).
        const QStringList talking{
            QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("for i in $(seq 200); do [ -e %1 ] && break; sleep 0.05; done; echo news; sleep 30")
                .arg(ShellQuote::word(go))};
        const QStringList quiet{QStringLiteral("sleep"), QStringLiteral("30")};
        // The first is woken, the last stays silent and alone waits for its signs of life no longer than 2 s
        // (from its start, the last); opened one after the other, as a watch comes back.
        const int threadsBefore = threadCount();
        std::vector<std::unique_ptr<SshCommandChannel>> channels;
        for (int i = 0; i < kTalking + 2; ++i) {
            auto channel = std::make_unique<SshCommandChannel>(shortLimits(kStatusTimeout));
            awaitTask(
                channel->open(QStringLiteral("127.0.0.1"), m_host->port(), SshTestHost::kUser, SshTestHost::kPassword));
            awaitTask(channel->startStream(i == 0 || i == kTalking + 1 ? quiet : talking, {}));
            channels.push_back(std::move(channel));
        }
        const int silent = kTalking + 1;
        int threadsWaiting = -1;
        QStringList said(int(channels.size()));
        QList<int> order;
        const auto await = [&](int index) -> QCoro::Task<> {
            try {
                const auto silence = index == silent ? 2s : 10s;
                said[index] = QString::fromUtf8(co_await channels.at(size_t(index))->nextStreamOutput(silence));
            } catch (const VelkoraError &error) {
                said[index] = error.message();
            }
            order.append(index);
        };
        for (int i = 0; i < int(channels.size()); ++i)
            await(i);
        channels.front()->wake();
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 1, 1000);
        threadsWaiting = threadCount(); // the other waits are under way
        QFile(go).open(QIODevice::WriteOnly);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), channels.size(), 5000);
        QCOMPARE(order.first(), 0);
        QCOMPARE(said.at(0), QString());
        QCOMPARE(order.last(), silent);
        QCOMPARE(said.at(silent),
                 QStringLiteral("No sign of life from 127.0.0.1:%1 for 2 s; the connection is taken as lost.")
                     .arg(m_host->port()));
        for (int i = 1; i < silent; ++i)
            QCOMPARE(said.at(i), QStringLiteral("news\n"));
        // The loops, the shared thread the connections were made on, and the few that serve every connection.
        QVERIFY2(threadsWaiting - threadsBefore <= StreamPoller::loops() + 4,
                 qPrintable(QStringLiteral("%1 threads before, %2 while %3 connections waited")
                                .arg(threadsBefore)
                                .arg(threadsWaiting)
                                .arg(channels.size() - 1)));
    }

    // A connection lost while a process started meanwhile holds its socket too (libssh opens it without
    // close-on-exec, so every program started later has it): its wait ends once, with the loss, and the
    // loop goes on serving the others.
    void stream_lostWhileAnotherProcessHoldsItsSocket() {
        std::unique_ptr<SshTestHost> host;
        VELKORA_START_HOST(host);
        const QStringList quiet{QStringLiteral("sleep"), QStringLiteral("30")};
        SshCommandChannel lost(shortLimits(kStatusTimeout));
        awaitTask(lost.open(QStringLiteral("127.0.0.1"), host->port(), SshTestHost::kUser, SshTestHost::kPassword));
        awaitTask(lost.startStream(quiet, {}));
        SshCommandChannel kept(shortLimits(kStatusTimeout));
        awaitTask(kept.open(QStringLiteral("127.0.0.1"), m_host->port(), SshTestHost::kUser, SshTestHost::kPassword));
        awaitTask(kept.startStream(quiet, {}));
        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("10")});
        QVERIFY(holder.waitForStarted());
        std::optional<QString> lostSaid;
        std::optional<QString> keptSaid;
        const auto await = [](SshCommandChannel &channel, std::optional<QString> &said) -> QCoro::Task<> {
            try {
                said = QString::fromUtf8(co_await channel.nextStreamOutput(10s));
            } catch (const VelkoraError &error) {
                said = error.message();
            }
        };
        await(lost, lostSaid);
        await(kept, keptSaid);
        host->stop();
        QTRY_VERIFY_WITH_TIMEOUT(lostSaid.has_value(), 5000);
        QVERIFY2(lostSaid->contains(QStringLiteral("127.0.0.1:%1").arg(host->port())), qPrintable(*lostSaid));
        QVERIFY(!keptSaid);
        kept.wake();
        QTRY_VERIFY_WITH_TIMEOUT(keptSaid.has_value(), 2000);
        QCOMPARE(*keptSaid, QString());
        holder.kill();
        holder.waitForFinished();
    }

    // Outcome i must belong to command i, whatever order the commands end in. Each prints its
    // number and then its input, so outcome 7 is "7\nin\n", which shows both the pairing and that
    // every command received the whole input.
    void severalCommands_runAtOnceOnOneConnection() {
        QList<QStringList> commands;
        for (int i = 0; i < 12; ++i)
            commands.append(
                {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("sleep 0.5; echo %1; cat").arg(i)});
        QElapsedTimer clock;
        clock.start();
        const auto outcomes = awaitTask([&]() -> QCoro::Task<QList<SshCommandChannel::Outcome>> {
            SshCommandChannel channel(shortLimits(kStatusTimeout));
            co_await channel.open(QStringLiteral("127.0.0.1"), m_host->port(), SshTestHost::kUser,
                                  SshTestHost::kPassword);
            co_return co_await channel.runCommands(commands, "in\n");
        }());
        QCOMPARE(outcomes.size(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(std::get<QByteArray>(outcomes.at(i)), QByteArray::number(i) + "\nin\n");
        // One after the other they would take six seconds at the least.
        QVERIFY2(clock.elapsed() < 6000, "twelve half-second commands must overlap");
    }

    void fewSessions_commandsWaitForAChannel_data() {
        QTest::addColumn<int>("maxSessions");
        QTest::addColumn<QString>("address"); // a new host key each: an address of its own
        QTest::addColumn<QString>("failure");
        QTest::newRow("MaxSessions 1") << 1 << "127.0.0.11"
                                       << "";
        QTest::newRow("MaxSessions 2") << 2 << "127.0.0.12"
                                       << "";
        QTest::newRow("MaxSessions 0: no session at all") << 0 << "127.0.0.13"
                                                          << "Cannot open a channel: Channel opening failure";
    }
    // Sends five commands to a server that allows fewer channels. With one or two sessions, the
    // commands turned away must get their turn as others end; with none, no channel can come free,
    // so each must fail instead of waiting on.
    void fewSessions_commandsWaitForAChannel() {
        QFETCH(int, maxSessions);
        QFETCH(QString, address);
        QFETCH(QString, failure);
        SshTestHost host({address});
        host.setMaxSessions(maxSessions);
        const QString error = host.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QList<QStringList> commands;
        for (int i = 0; i < 5; ++i)
            commands.append(
                {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("sleep 0.2; echo %1; cat").arg(i)});
        // Twice on one connection: the refused channels leave it usable, and the second round keeps to
        // what the server allowed.
        const auto rounds = awaitTask([&]() -> QCoro::Task<QList<QList<SshCommandChannel::Outcome>>> {
            SshCommandChannel channel(shortLimits(kStatusTimeout));
            co_await channel.open(address, host.port(), SshTestHost::kUser, SshTestHost::kPassword);
            QList<QList<SshCommandChannel::Outcome>> results;
            results.append(co_await channel.runCommands(commands, "in\n"));
            results.append(co_await channel.runCommands(commands, "again\n"));
            co_return results;
        }());
        // The input differs between the rounds, so an answer left from the first cannot pass in
        // the second: command 3 gives "3\nin\n" and then "3\nagain\n".
        for (qsizetype round = 0; round < rounds.size(); ++round) {
            QCOMPARE(rounds.at(round).size(), 5);
            for (int i = 0; i < 5; ++i) {
                const SshCommandChannel::Outcome &outcome = rounds.at(round).at(i);
                if (failure.isEmpty()) {
                    QCOMPARE(std::get<QByteArray>(outcome),
                             QByteArray::number(i) + (round == 0 ? "\nin\n" : "\nagain\n"));
                } else {
                    // Checked first because std::get throws when the outcome holds output instead
                    // of an error.
                    QVERIFY(std::holds_alternative<VelkoraError>(outcome));
                    const QString &message = std::get<VelkoraError>(outcome).message();
                    QVERIFY2(message.startsWith(failure), qPrintable(message));
                }
            }
        }
        // Every row allows fewer sessions than there are commands. The log line proves that the
        // server did turn a channel away, so the case has really met a refusal.
        QVERIFY2(host.log().contains(QStringLiteral("no more sessions")), qPrintable(host.log()));
    }

    void wrongSudoPassword_endsAtOnce() {
        // sudo asks again after a wrong password; the closed input ends it with its last words. Kept open,
        // the input would hold the command until the limit, and the command would fail.
        m_host->setSudoPassword(QStringLiteral("another"));
        SshLimits limits = shortLimits(kStatusTimeout);
        const QByteArray output =
            awaitTask(runOnce({QStringLiteral("sudo"), QStringLiteral("-S"), QStringLiteral("systemctl"),
                               QStringLiteral("status"), QStringLiteral("--"), QStringLiteral("web")},
                              SshTestHost::kPassword.toUtf8() + '\n', SshTestHost::kPassword, limits));
        // Put back before the comparisons, since a failing QCOMPARE leaves the function at once
        // and later cases need the usual password.
        m_host->setSudoPassword(SshTestHost::kPassword);
        QCOMPARE(output, QByteArray("[sudo] password for velkora-test: Sorry, try again.\n"
                                    "[sudo] password for velkora-test: \n"
                                    "sudo: no password was provided\n"
                                    "sudo: 1 incorrect password attempt\n"));
        QVERIFY(m_host->systemctlCalls().isEmpty());
    }

    // Follows one record through three contacts: the first writes it, the second finds the same
    // key, and the third meets a new key and is refused with the file unchanged. The message must
    // give the operator the address and port, a fingerprint and the path of the file.
    void hostKey_recordedOnFirstContactAndChangeRefused() {
        const QString knownHosts = SshCommandChannel::knownHostsPath();
        QFile::remove(knownHosts);
        awaitTask(runOnce({QStringLiteral("true")}, {}));
        const QByteArray recorded = readTextFile(knownHosts);
        QVERIFY2(recorded.startsWith(QByteArray("[127.0.0.1]:" + QByteArray::number(m_host->port()) + " ssh-ed25519 ")),
                 recorded.constData());
        awaitTask(runOnce({QStringLiteral("true")}, {})); // the same key again is fine

        // Even a user configuration that turns checking off must not weaken the check.
        QDir().mkpath(TestHome::path() + QStringLiteral("/.ssh"));
        QFile config(TestHome::path() + QStringLiteral("/.ssh/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // With these settings OpenSSH would go on past a changed key and keep no lasting record of
        // any.
        config.write("Host *\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n");
        config.close();

        const QString error = m_host->replaceHostKey();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList trueCommand{QStringLiteral("true")};
        // failureOf takes a task without a result, so this one wraps runOnce and drops its output.
        const QString failure = failureOf([&]() -> QCoro::Task<> { co_await runOnce(trueCommand, QByteArray()); }());
        QVERIFY2(failure.contains(QStringLiteral("127.0.0.1:%1 changed").arg(m_host->port())), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("SHA256:")), qPrintable(failure));
        QVERIFY2(failure.contains(knownHosts), qPrintable(failure));
        QCOMPARE(readTextFile(knownHosts), recorded);
        // The new sshd never saw a login attempt.
        QVERIFY2(!m_host->log().contains(QStringLiteral("password for")), qPrintable(m_host->log()));
        // A record left here would no longer match the host's key, or would be taken for known by
        // a case that needs a first contact.
        QFile::remove(knownHosts);
        QFile::remove(config.fileName());
    }

    void hostKeyChange_carriesBothKeysAndCanBeTrusted_data() {
        QTest::addColumn<bool>("otherType");
        QTest::newRow("changed key") << false;
        QTest::newRow("key of another type recorded") << true;
    }
    // Checks that the exception carries enough to decide on and to act on: both keys are
    // described, and trustOfferedKey stores the offered one from that description alone.
    void hostKeyChange_carriesBothKeysAndCanBeTrusted() {
        QFETCH(bool, otherType);
        const QString knownHosts = SshCommandChannel::knownHostsPath();
        const QString hostPattern = KnownHosts::hostPattern(QStringLiteral("127.0.0.1"), m_host->port());
        const QString publicKey = m_host->hostKeyPath() + QStringLiteral(".pub");
        QFile::remove(knownHosts);
        awaitTask(runOnce({QStringLiteral("true")}, {}));
        QString recordedType = QStringLiteral("ssh-ed25519");
        // Read before the key is replaced, because the same .pub file then holds the new key.
        QString recordedFingerprint = SshKeygen::fingerprint(publicKey);
        if (otherType) {
            QTemporaryDir dir;
            const QString ecdsa = dir.filePath(QStringLiteral("ecdsa"));
            SshKeygen::generate(QStringLiteral("ecdsa"), ecdsa);
            const QStringList fields = SshKeygen::typeAndKey(ecdsa + QStringLiteral(".pub"));
            QFile file(knownHosts);
            // Truncating drops the entry just recorded, so the host is on record with an ecdsa key
            // alone while it offers ssh-ed25519. That must count as a change and not as a first
            // contact.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write((hostPattern + u' ' + fields.join(u' ') + u'\n').toLatin1());
            file.close();
            recordedType = fields.value(0);
            recordedFingerprint = SshKeygen::fingerprint(ecdsa + QStringLiteral(".pub"));
        } else {
            const QString error = m_host->replaceHostKey();
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        const QByteArray recorded = readTextFile(knownHosts);
        // Counts accepted and failed logins alike, so an unchanged number means that no password
        // reached the server.
        const auto passwordsSeen = [this] {
            return m_host->log().count(QStringLiteral("Accepted password")) +
                   m_host->log().count(QStringLiteral("Failed password"));
        };
        const qsizetype passwordsBefore = passwordsSeen();

        // Hands back the change carried by the exception, or nothing if the connection succeeded;
        // failureOf would keep just the message.
        const auto refusal = [&]() -> std::optional<HostKeyChange> {
            try {
                awaitTask(runOnce({QStringLiteral("true")}, {}));
            } catch (const HostKeyChanged &changed) {
                return changed.change();
            }
            return std::nullopt;
        };
        const std::optional<HostKeyChange> change = refusal();
        QVERIFY(change);
        QCOMPARE(change->address, QStringLiteral("127.0.0.1"));
        QCOMPARE(change->port, m_host->port());
        QCOMPARE(change->offeredKeyType, QStringLiteral("ssh-ed25519"));
        QCOMPARE(change->offeredFingerprint, SshKeygen::fingerprint(publicKey));
        QCOMPARE(change->offeredKeyBase64, SshKeygen::typeAndKey(publicKey).value(1));
        QCOMPARE(change->recordedKeyType, recordedType);
        QCOMPARE(change->recordedFingerprint, recordedFingerprint);
        QVERIFY(change->recordedFingerprint != change->offeredFingerprint);
        QCOMPARE(change->knownHostsPath, knownHosts);
        QCOMPARE(readTextFile(knownHosts), recorded);
        QCOMPARE(passwordsSeen(), passwordsBefore); // refused before any password was sent

        // The key seen at the refusal is the one trusted; a server that changes it again is refused again.
        awaitTask(KnownHosts::trustOfferedKey(*change));
        // The whole file is compared, so the old entry must be gone and not merely joined by the
        // new one.
        QCOMPARE(readTextFile(knownHosts),
                 (hostPattern + u' ' + SshKeygen::typeAndKey(publicKey).join(u' ') + u'\n').toLatin1());
        awaitTask(runOnce({QStringLiteral("true")}, {}));
        const QString error = m_host->replaceHostKey();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const std::optional<HostKeyChange> again = refusal();
        QVERIFY(again);
        // The key trusted above is now the recorded one, and the newest key is the one offered.
        QCOMPARE(again->recordedFingerprint, change->offeredFingerprint);
        QCOMPARE(again->offeredFingerprint, SshKeygen::fingerprint(publicKey));
        QCOMPARE(passwordsSeen(), 0); // the restarted server saw no password either
        QFile::remove(knownHosts);
    }
};

// A QCoreApplication is enough, as these cases need an event loop but no widgets. The .moc include
// has to follow the class, which is declared in this source file and not in a header.
VELKORA_TEST_MAIN(TestSshCommandChannel, QCoreApplication)
#include "tst_SshCommandChannel.moc"
