#include "AwaitTask.h"
#include "DataBaseTestAccess.h"
#include "SshKeygen.h"
#include "SshTestHost.h"
#include "StartHost.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestLimits.h"
#include "TestMain.h"
#include "TestNames.h"
#include "TestSshAgent.h"
#include "TestStore.h"
#include "remote/CheckServicesState.h"
#include "remote/KeyboardInteractive.h"
#include "remote/PrivateKeyFile.h"
#include "store/DataBase.h"
#include "store/VelkoraError.h"

#include <QCoreApplication>
#include <QDir>

using namespace std::chrono_literals;

namespace {

constexpr auto kStatusTimeout = 5s;
const QString kRightPhrase = QStringLiteral("the right phrase");
const QString kWrongPhrase = QStringLiteral("a wrong phrase");
// The operator's answer in the tables: none given, or no one there to ask.
const QString kGivesNone = QStringLiteral("<gives none>");
const QString kNobodyAsked = QStringLiteral("<nobody to ask>");
// bcrypt rounds that would keep an unlock busy for longer than anyone waits.
constexpr quint32 kEndlessRounds = 0xffffffffu;

// What a survey made of one server.
struct Seen {
    // survey() fills each field itself, so these defaults matter only for a Seen built without
    // values.
    ServerState server = ServerState::Online;
    ServiceState service = ServiceState::Unknown;
    // Text that came with the service's state, such as sudo's complaint; sudo_withKeyLogin expects
    // it empty when the service is active.
    QString detail;
    FailureKind failure = FailureKind::Other; // when offline
    QString message;
};

} // namespace

// Logins with keys, against the OpenSSH test host: key files of each kind, locked or not, the passphrase
// from the keyring or from the operator (asked at most once per key file), the agent's keys in its order,
// sudo asked for no password, and the answers to keyboard-interactive questions. The hardened servers
// themselves (keys only, keyboard-interactive only, NOPASSWD) are in tst_RealSystemdLogins.
class TestKeyLogins : public QObject {
    Q_OBJECT

    std::unique_ptr<SshTestHost> m_host;
    // initTestCase() starts it, and each row of agent_offersItsKeysInOrder starts it again to
    // begin without keys from the row before.
    TestSshAgent m_agent;
    // Requests in the order the asker received them. init() empties it before each test row; a
    // test that counts questions in several steps must clear it itself or count on from the
    // earlier total.
    QList<PassphraseRequest> m_asked;

    // Lies in the test's own home, so keys of the person running the tests are not touched.
    static QString keyDir() { return TestHome::path() + QStringLiteral("/keys"); }
    // A file of the key folder, or after "=" a path as it stands.
    static QString keyPath(const QString &key) {
        // "rsa" becomes "<home>/keys/rsa", while "=id_ed25519" becomes "id_ed25519", which lets a
        // row use a relative path.
        return key.startsWith(u'=') ? key.mid(1) : keyDir() + QLatin1Char('/') + key;
    }

    // Answers every question with `answer` (kGivesNone: none), and counts them; kNobodyAsked: no asker.
    PassphraseAsker asker(const QString &answer) {
        // An empty asker is different from one that answers with nothing: here no request is
        // recorded, so rows with nobody to ask expect a count of 0, while rows with kGivesNone
        // expect 1.
        if (answer == kNobodyAsked)
            return {};
        // Worked out before the lambda, which captures it by value, because the asker is used
        // after this function and its `answer` reference are gone.
        const std::optional<QString> given = answer == kGivesNone ? std::nullopt : std::optional<QString>(answer);
        // The lambda is a coroutine, and its captures live in the lambda object, not in the
        // coroutine frame. QCoro tasks start at once and this body has no co_await, so the
        // captures are read before the call returns. With a co_await added, the asker would have
        // to outlive the task.
        return [this, given](PassphraseRequest request) -> QCoro::Task<std::optional<QString>> {
            m_asked.append(std::move(request));
            co_return given;
        };
    }

    // Types these answers in turn into the question's one dialog, as the operator would: each is tried on the
    // key, and the dialog ends at the first that unlocks it, at kGivesNone, or when the tries are used up.
    // `triesLeft` gets what each wrong one left.
    PassphraseAsker typing(const QStringList &answers, std::shared_ptr<QList<int>> triesLeft) {
        return [this, answers, triesLeft](PassphraseRequest request) -> QCoro::Task<std::optional<QString>> {
            m_asked.append(request);
            for (const QString &answer : answers) {
                if (answer == kGivesNone)
                    break;
                QCoro::Task<PassphraseTry> trying = request.tryPassphrase(answer);
                const PassphraseTry tried = co_await std::move(trying);
                if (tried.unlocked)
                    co_return answer;
                triesLeft->append(tried.triesLeft);
                if (tried.triesLeft == 0)
                    break;
            }
            co_return std::nullopt;
        };
    }
    // Starts a fresh agent holding these keys alone ("-locked" ones added with their passphrase), and points
    // SSH_AUTH_SOCK at it.
    void startAgentWith(const QStringList &keys) {
        const QString agentError = m_agent.start();
        QVERIFY2(agentError.isEmpty(), qPrintable(agentError));
        for (const QString &key : keys) {
            const QString error =
                m_agent.add(keyPath(key), key.endsWith(QLatin1String("-locked")) ? kRightPhrase : QString());
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        qputenv("SSH_AUTH_SOCK", m_agent.socketPath().toUtf8());
    }

    // Stores these servers, each logging in as the test user by `login` with sudo's password, watching "web".
    void storeKeyServers(const QStringList &addresses, const LoginMethod &login, const QString &sudoPassword = {}) {
        // Clearing first makes the stored servers exactly `addresses`, so a test can rely on
        // positions such as seen.at(0). Passphrases are handled by the tests themselves. The
        // addresses share one port because one test host serves them all.
        DataBase &db = testStore();
        awaitTask(db.clearDatabase());
        for (const QString &address : addresses)
            awaitTask(
                db.updateServer(address, QString::number(m_host->port()), SshTestHost::kUser, sudoPassword, login));
        awaitTask(db.updateServiceList(addresses, QStringLiteral("web")));
    }

    // Runs one full check with a checker of its own, so between two surveys only the store can
    // carry a passphrase over. Failures arrive through the callback while the check runs and are
    // matched to the snapshot by address afterwards; the result keeps the snapshot's order.
    QList<Seen> survey(PassphraseAsker passphrases) {
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        checker.setPassphraseAsker(std::move(passphrases));
        // Declared before the check starts and captured by reference, so it has to stay alive
        // until awaitTask() returns.
        QHash<QString, ServerErrorReport> failures;
        const QList<ServerStatus> snapshot = awaitTask(checker.serversChecker(
            [&failures](const ServerErrorReport &report) { failures.insert(report.address, report); }));
        QList<Seen> seen;
        for (const ServerStatus &server : snapshot) {
            // QList::value(0) gives a default entry when a server has no services, where at(0)
            // would be out of range. The explicit {} for `failure` yields the enum's zero value
            // and not the member's default, so rows that expect Other without a report need Other
            // to be the enumerator with value 0.
            Seen one{server.state, server.services.value(0).state, server.services.value(0).detail, {}, {}};
            if (const auto failure = failures.constFind(server.serverIp); failure != failures.constEnd()) {
                one.failure = failure->kind;
                one.message = failure->message;
            }
            seen.append(one);
        }
        return seen;
    }

    // What sshd logged since `from` (a length of its log).
    QString logSince(qsizetype from) const { return m_host->log().mid(from); }

private slots:
    void initTestCase() {
        VELKORA_START_HOST(
            m_host, QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
        awaitTask(testStore().init());
        QVERIFY(QDir().mkpath(keyDir() + QStringLiteral("/folder")));
        for (const char *type : {"ed25519", "ecdsa", "rsa"}) {
            SshKeygen::generate(QLatin1String(type), keyPath(QLatin1String(type)));
            SshKeygen::generate(QLatin1String(type), keyPath(QLatin1String(type) + QStringLiteral("-locked")),
                                kRightPhrase);
        }
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("stranger")));
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("rounds-16")), kRightPhrase,
                            {QStringLiteral("-a"), QStringLiteral("16")});
        QVERIFY(SshKeygen::withKdfRounds(keyPath(QStringLiteral("rounds-16")),
                                         keyPath(QStringLiteral("rounds-endless")), kEndlessRounds));
        SshKeygen::generate(QStringLiteral("rsa"), keyPath(QStringLiteral("pem")), {},
                            {QStringLiteral("-m"), QStringLiteral("PEM")});
        QVERIFY(writeTextFile(keyPath(QStringLiteral("garbage")), "not a key\n"));
        QStringList authorized;
        for (const char *key : {"ed25519", "ecdsa", "rsa", "ed25519-locked", "ecdsa-locked", "rsa-locked", "pem"})
            authorized.append(keyPath(QLatin1String(key)) + QStringLiteral(".pub"));
        m_host->authorizeKeys(authorized);
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        const QString agentError = m_agent.start();
        QVERIFY2(agentError.isEmpty(), qPrintable(agentError));
    }
    void init() {
        if (!m_host)
            return;
        m_asked.clear();
        m_host->clearCalls();
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("active"));
        m_host->setSudoNeedsPassword(false);
        qunsetenv("SSH_AUTH_SOCK");
    }
    void cleanupTestCase() { m_agent.stop(); }

    // A key file with its certificate beside it logs in with the certificate at a server that trusts the
    // certificate's CA and authorizes no key; one that cannot be valid for the login fails with that reason
    // before it is sent.
    void certificate_logsInWithTheCertificate_data() {
        QTest::addColumn<QStringList>("signing"); // ssh-keygen's options for the certificate
        QTest::addColumn<QString>("refusal");     // the start of the reason; empty: the login works
        QTest::newRow("valid for the user") << QStringList{"-n", SshTestHost::kUser, "-V", "-5m:+1h"} << "";
        QTest::newRow("expired") << QStringList{"-n", SshTestHost::kUser, "-V", "20200101:20200102"}
                                 << "The certificate %1 expired at 2020-01-02";
        QTest::newRow("for another user") << QStringList{"-n", "someone-else", "-V", "-5m:+1h"}
                                          << "The certificate %1 is not valid for the user velkora-test (it names "
                                             "someone-else).";
    }
    void certificate_logsInWithTheCertificate() {
        QFETCH(QStringList, signing);
        QFETCH(QString, refusal);
        const QString ca = keyPath(QStringLiteral("user-ca"));
        const QString key = keyPath(QStringLiteral("certified"));
        if (!QFile::exists(ca))
            SshKeygen::generate(QStringLiteral("ed25519"), ca);
        SshKeygen::generate(QStringLiteral("ed25519"), key);
        SshKeygen::run(QStringList{QStringLiteral("-q"), QStringLiteral("-s"), ca, QStringLiteral("-I"),
                                   QStringLiteral("velkora-test-certificate")} +
                       signing + QStringList{key + QStringLiteral(".pub")});
        QVERIFY(QFile::exists(key + QStringLiteral("-cert.pub")));
        SshTestHost trusting({QStringLiteral("127.0.0.4")});
        trusting.addConfigLine("TrustedUserCAKeys " + (ca + QStringLiteral(".pub")).toUtf8());
        const QString error = trusting.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        trusting.setUnit(QStringLiteral("web"), QStringLiteral("active"));
        trusting.setSudoNeedsPassword(false);
        DataBase &db = testStore();
        awaitTask(db.clearDatabase());
        awaitTask(db.updateServer(QStringLiteral("127.0.0.4"), QString::number(trusting.port()), SshTestHost::kUser, {},
                                  LoginMethod::keyFileAt(key)));
        awaitTask(db.updateServiceList({QStringLiteral("127.0.0.4")}, QStringLiteral("web")));

        const QList<Seen> seen = survey(asker(kNobodyAsked));
        QCOMPARE(seen.size(), 1);
        if (refusal.isEmpty()) {
            QVERIFY2(seen.at(0).message.isEmpty(), qPrintable(seen.at(0).message));
            QCOMPARE(seen.at(0).service, ServiceState::Active);
            QTRY_VERIFY(trusting.log().contains(QStringLiteral("Accepted publickey")));
            QVERIFY2(trusting.log().contains(QStringLiteral("ED25519-CERT")), qPrintable(trusting.log()));
        } else {
            QCOMPARE(seen.at(0).failure, FailureKind::KeyRefused);
            QVERIFY2(seen.at(0).message.startsWith(refusal.arg(key + QStringLiteral("-cert.pub"))),
                     qPrintable(seen.at(0).message));
            QVERIFY2(!trusting.log().contains(QStringLiteral("publickey")), qPrintable(trusting.log()));
        }
    }

    void keyFiles_logIn_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kept"); // the keyring's passphrase for the key file; empty: none
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<FailureKind>("failure");
        QTest::addColumn<QString>("keptAfter");
        const auto online = [](const char *tag, const char *key, const QString &kept, const QString &answer,
                               int asked) {
            QTest::newRow(tag) << key << kept << answer << asked << ServiceState::Active << FailureKind::Other
                               << (QString(key).endsWith(QLatin1String("-locked")) ? kRightPhrase : QString());
        };
        const auto offline = [](const char *tag, const char *key, const QString &kept, const QString &answer, int asked,
                                FailureKind failure) {
            QTest::newRow(tag) << key << kept << answer << asked << ServiceState::Offline << failure << kept;
        };
        online("ed25519", "ed25519", {}, kNobodyAsked, 0);
        online("ECDSA", "ecdsa", {}, kNobodyAsked, 0);
        online("RSA", "rsa", {}, kNobodyAsked, 0);
        online("locked ed25519, passphrase kept", "ed25519-locked", kRightPhrase, kNobodyAsked, 0);
        online("locked ECDSA, passphrase kept", "ecdsa-locked", kRightPhrase, kNobodyAsked, 0);
        online("locked RSA, passphrase kept", "rsa-locked", kRightPhrase, kNobodyAsked, 0);
        online("locked, none kept: the operator's works and is kept", "ed25519-locked", {}, kRightPhrase, 1);
        online("locked, the kept one wrong: the operator's works and replaces it", "ed25519-locked", kWrongPhrase,
               kRightPhrase, 1);
        offline("locked, none kept, the operator gives none", "ed25519-locked", {}, kGivesNone, 1,
                FailureKind::PassphraseNeeded);
        offline("locked, none kept, nobody to ask", "ed25519-locked", {}, kNobodyAsked, 0,
                FailureKind::PassphraseNeeded);
        offline("locked, the kept one wrong, nobody to ask", "ed25519-locked", kWrongPhrase, kNobodyAsked, 0,
                FailureKind::PassphraseWrong);
        offline("locked, the operator's wrong: nothing kept", "ed25519-locked", {}, kWrongPhrase, 1,
                FailureKind::PassphraseWrong);
        offline("a key the server does not take", "stranger", {}, kNobodyAsked, 0, FailureKind::KeyRefused);
        offline("no such file", "missing", {}, kNobodyAsked, 0, FailureKind::KeyFileUnreadable);
        offline("a folder", "folder", {}, kNobodyAsked, 0, FailureKind::KeyFileUnreadable);
        offline("a relative path", "=id_ed25519", {}, kNobodyAsked, 0, FailureKind::KeyFileUnreadable);
        offline("the public key", "ed25519.pub", {}, kNobodyAsked, 0, FailureKind::NotAPrivateKey);
        offline("RSA in the older PEM format", "pem", {}, kNobodyAsked, 0, FailureKind::NotAPrivateKey);
        offline("no key at all", "garbage", {}, kNobodyAsked, 0, FailureKind::NotAPrivateKey);
        offline("locked with endless bcrypt rounds, the passphrase kept", "rounds-endless", kRightPhrase, kNobodyAsked,
                0, FailureKind::NotAPrivateKey);
    }
    void keyFiles_logIn() {
        QFETCH(QString, key);
        QFETCH(QString, kept);
        QFETCH(QString, answer);
        QFETCH(int, asked);
        QFETCH(ServiceState, state);
        QFETCH(FailureKind, failure);
        QFETCH(QString, keptAfter);
        const QString path = keyPath(key);
        storeKeyServers({QStringLiteral("127.0.0.1")}, LoginMethod::keyFileAt(keyPath(QStringLiteral("ed25519"))));
        // The store takes no relative path: one can only come from a file edited by hand.
        PreferencesStore &prefs = DataBaseTestAccess::prefs(testStore());
        QString record = prefs.stringList(DataBase::appServersList)->at(0);
        prefs.setStringList(DataBase::appServersList, {record.replace(keyPath(QStringLiteral("ed25519")), path)});
        awaitTask(testStore().deleteKeyPassphrase(path));
        if (!kept.isEmpty())
            awaitTask(testStore().keepKeyPassphrase(path, kept));
        const qsizetype logBefore = m_host->log().size();

        const QList<Seen> seen = survey(asker(answer));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).service, state);
        QCOMPARE(seen.at(0).failure, failure);
        if (failure != FailureKind::Other)
            QVERIFY2(seen.at(0).message.contains(path), qPrintable(seen.at(0).message));
        QCOMPARE(m_asked.size(), asked);
        if (asked > 0) {
            const PassphraseRequest &request = m_asked.at(0);
            QCOMPARE(request.keyFile, path);
            QCOMPARE(request.keyType, QStringLiteral("ssh-ed25519"));
            QCOMPARE(request.fingerprint, SshKeygen::fingerprint(path + QStringLiteral(".pub")));
            QCOMPARE(request.keptOneWasWrong, !kept.isEmpty());
        }
        QCOMPARE(awaitTask(testStore().keyPassphrase(path)).value_or(QString()), keptAfter);
        // A key login never sends a password; a key that cannot be used keeps the server from being contacted.
        QTRY_VERIFY(state != ServiceState::Active ||
                    logSince(logBefore).contains(QStringLiteral("Accepted publickey")));
        const QString log = logSince(logBefore);
        QVERIFY2(!log.contains(QStringLiteral("password")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("keyboard-interactive")), qPrintable(log));
        const bool contacted = state == ServiceState::Active || failure == FailureKind::KeyRefused;
        QCOMPARE(log.contains(QStringLiteral("Connection from")), contacted);
    }

    // A key file's bcrypt rounds are read before anything is unlocked: more than Velkora waits for are
    // refused at once, passphrase or not; up to that bound the file is taken (unlocking 1024 rounds takes
    // seconds, so that row asks for no unlocking).
    void keyFile_bcryptRounds_refusedBeyondTheBound_data() {
        QTest::addColumn<quint32>("rounds");
        QTest::addColumn<bool>("withPassphrase");
        QTest::addColumn<QString>("outcome"); // "unlocked", "locked" or "refused"
        QTest::newRow("16, ssh-keygen's own, unlocked") << 16u << true << "unlocked";
        QTest::newRow("1024 taken, no passphrase yet") << 1024u << false << "locked";
        QTest::newRow("1025 refused") << 1025u << false << "refused";
        QTest::newRow("1025 refused, passphrase given") << 1025u << true << "refused";
        QTest::newRow("2^32-1 refused, passphrase given") << kEndlessRounds << true << "refused";
    }
    void keyFile_bcryptRounds_refusedBeyondTheBound() {
        QFETCH(quint32, rounds);
        QFETCH(bool, withPassphrase);
        QFETCH(QString, outcome);
        const QString path = keyPath(QStringLiteral("rounds-%1-copy").arg(rounds));
        QVERIFY(SshKeygen::withKdfRounds(keyPath(QStringLiteral("rounds-16")), path, rounds));
        const std::optional<QString> passphrase = withPassphrase ? std::optional(kRightPhrase) : std::nullopt;
        try {
            // Bounded: a file whose unlocking never ends fails here instead of hanging the suite.
            const PrivateKeyFile::Opened opened = awaitTask(PrivateKeyFile::openElsewhere(path, passphrase), 20s);
            QCOMPARE(opened.key ? QStringLiteral("unlocked") : QStringLiteral("locked"), outcome);
            QVERIFY(opened.facts.encrypted);
            QCOMPARE(opened.facts.fingerprint, SshKeygen::fingerprint(path + QStringLiteral(".pub")));
        } catch (const VelkoraError &failure) {
            QCOMPARE(QStringLiteral("refused"), outcome);
            QCOMPARE(failure.kind(), FailureKind::NotAPrivateKey);
            QCOMPARE(
                failure.message(),
                QStringLiteral("%1 is locked with %2 bcrypt rounds, more than the 1024 Velkora waits for (ssh-keygen "
                               "makes 16). \"ssh-keygen -p -a 16 -f %1\" locks it anew with fewer.")
                    .arg(path, QString::number(rounds)));
        }
    }

    void agent_offersItsKeysInOrder_data() {
        QTest::addColumn<QStringList>("agentKeys"); // added in this order; "-locked" ones with their passphrase
        QTest::addColumn<QString>("socket");        // "agent", "unset", or "dead"
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<FailureKind>("failure");
        QTest::newRow("the server's key second in the agent, locked and added with its passphrase")
            << QStringList{"stranger", "ecdsa-locked"} << "agent" << ServiceState::Active << FailureKind::Other;
        QTest::newRow("the agent's keys refused")
            << QStringList{"stranger"} << "agent" << ServiceState::Offline << FailureKind::AgentKeysRefused;
        // An agent that answers but holds nothing counts as refused keys; AgentUnavailable is kept
        // for a socket that is unset or dead.
        QTest::newRow("the agent holds no keys")
            << QStringList{} << "agent" << ServiceState::Offline << FailureKind::AgentKeysRefused;
        QTest::newRow("SSH_AUTH_SOCK unset")
            << QStringList{} << "unset" << ServiceState::Offline << FailureKind::AgentUnavailable;
        QTest::newRow("nothing answers at SSH_AUTH_SOCK")
            << QStringList{} << "dead" << ServiceState::Offline << FailureKind::AgentUnavailable;
    }
    void agent_offersItsKeysInOrder() {
        QFETCH(QStringList, agentKeys);
        QFETCH(QString, socket);
        QFETCH(ServiceState, state);
        QFETCH(FailureKind, failure);
        const QString agentError = m_agent.start(); // a fresh agent, holding these keys alone
        QVERIFY2(agentError.isEmpty(), qPrintable(agentError));
        for (const QString &key : agentKeys) {
            // The passphrase is used up here, when the agent takes the key, so the login itself
            // needs none.
            const QString error =
                m_agent.add(keyPath(key), key.endsWith(QLatin1String("-locked")) ? kRightPhrase : QString());
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        // "unset" matches neither branch and keeps the state init() left. The variable must be set
        // before the survey, which is when the agent is looked for.
        if (socket == QLatin1String("agent"))
            qputenv("SSH_AUTH_SOCK", m_agent.socketPath().toUtf8());
        else if (socket == QLatin1String("dead"))
            qputenv("SSH_AUTH_SOCK", (TestHome::path() + QStringLiteral("/no-agent.sock")).toUtf8());
        storeKeyServers({QStringLiteral("127.0.0.1")}, LoginMethod::agent());
        const qsizetype logBefore = m_host->log().size();

        const QList<Seen> seen = survey(asker(kNobodyAsked));
        QCOMPARE(seen.at(0).service, state);
        QCOMPARE(seen.at(0).failure, failure);
        if (failure == FailureKind::AgentUnavailable)
            QVERIFY2(seen.at(0).message.contains(QStringLiteral("SSH_AUTH_SOCK")), qPrintable(seen.at(0).message));
        // The survey can return before sshd's line reaches the log, so an active row waits for it;
        // the others pass at once.
        QTRY_VERIFY(state != ServiceState::Active ||
                    logSince(logBefore).contains(QStringLiteral("Accepted publickey")));
        const QString log = logSince(logBefore);
        QVERIFY2(!log.contains(QStringLiteral("password")), qPrintable(log));
        if (state == ServiceState::Active) {
            // The agent's first key was offered and refused before its second was taken.
            const qsizetype refused =
                log.indexOf(SshKeygen::fingerprint(keyPath(agentKeys.at(0)) + QStringLiteral(".pub")));
            // at(1) is in range because the one row that expects Active lists two keys. A new
            // active row needs at least two as well.
            const qsizetype accepted =
                log.indexOf(SshKeygen::fingerprint(keyPath(agentKeys.at(1)) + QStringLiteral(".pub")));
            // indexOf() gives -1 for a fingerprint that is not there, so these two conditions
            // together also prove that both were logged.
            QVERIFY2(refused >= 0 && accepted > refused, qPrintable(log));
        }
    }

    // A wrong passphrase is asked again in the same question, three tries in all, as OpenSSH does.
    void passphrase_wrongOneAskedAgain_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QList<int>>("triesLeft"); // after each wrong one
        QTest::addColumn<FailureKind>("failure");  // Other: online
        QTest::newRow("three wrong: no fourth try, the servers fail")
            << QStringList{kWrongPhrase, kWrongPhrase, kWrongPhrase, kRightPhrase} << QList<int>{2, 1, 0}
            << FailureKind::PassphraseWrong;
        QTest::newRow("two wrong, then the right one logs in")
            << QStringList{kWrongPhrase, kWrongPhrase, kRightPhrase} << QList<int>{2, 1} << FailureKind::Other;
        QTest::newRow("one wrong, then none given")
            << QStringList{kWrongPhrase, kGivesNone} << QList<int>{2} << FailureKind::PassphraseWrong;
    }
    void passphrase_wrongOneAskedAgain() {
        QFETCH(QStringList, answers);
        QFETCH(QList<int>, triesLeft);
        QFETCH(FailureKind, failure);
        const QString key = keyPath(QStringLiteral("ed25519-locked"));
        storeKeyServers({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, LoginMethod::keyFileAt(key));
        awaitTask(testStore().deleteKeyPassphrase(key));
        const auto left = std::make_shared<QList<int>>();

        const QList<Seen> seen = survey(typing(answers, left));
        QCOMPARE(m_asked.size(), 1); // one question for both servers, its tries in it
        QCOMPARE(*left, triesLeft);
        for (const Seen &one : seen) {
            QCOMPARE(one.failure, failure);
            QCOMPARE(one.service, failure == FailureKind::Other ? ServiceState::Active : ServiceState::Offline);
        }
        QCOMPARE(awaitTask(testStore().keyPassphrase(key)).value_or(QString()),
                 failure == FailureKind::Other ? kRightPhrase : QString());
    }

    // A locked key file whose key the agent holds signs with the agent, offered alone, and its passphrase is
    // never asked; only a key the agent lacks is unlocked from the file.
    void keyFile_inTheAgent_signsWithoutPassphrase_data() {
        QTest::addColumn<QStringList>("agentKeys");
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<int>("asked");
        QTest::newRow("locked ed25519, the agent holds it after another")
            << QStringList{"stranger", "ed25519-locked"} << "ed25519-locked" << 0;
        QTest::newRow("locked RSA, the agent holds it") << QStringList{"rsa-locked"} << "rsa-locked" << 0;
        QTest::newRow("the agent holds another key: the file is unlocked")
            << QStringList{"stranger"} << "ed25519-locked" << 1;
    }
    void keyFile_inTheAgent_signsWithoutPassphrase() {
        QFETCH(QStringList, agentKeys);
        QFETCH(QString, keyFile);
        QFETCH(int, asked);
        startAgentWith(agentKeys);
        const QString key = keyPath(keyFile);
        storeKeyServers({QStringLiteral("127.0.0.1")}, LoginMethod::keyFileAt(key));
        awaitTask(testStore().deleteKeyPassphrase(key));
        const qsizetype logBefore = m_host->log().size();

        const QList<Seen> seen = survey(asker(kRightPhrase));
        QCOMPARE(seen.at(0).failure, FailureKind::Other);
        QCOMPARE(seen.at(0).service, ServiceState::Active);
        QCOMPARE(m_asked.size(), asked);
        const QString fingerprint = SshKeygen::fingerprint(key + QStringLiteral(".pub"));
        QTRY_VERIFY(logSince(logBefore).contains(QStringLiteral("Accepted publickey")));
        const QString log = logSince(logBefore);
        QVERIFY2(log.contains(fingerprint), qPrintable(log));
        // The file's key alone was offered: none of the agent's others.
        const QString stranger = SshKeygen::fingerprint(keyPath(QStringLiteral("stranger")) + QStringLiteral(".pub"));
        QVERIFY2(!log.contains(stranger), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("password")), qPrintable(log));
    }

    // However many servers use a key file, a survey asks for its passphrase once; the next survey finds it
    // in the keyring. A single operation asks for its one server.
    void passphrase_askedOncePerKeyFile() {
        const QString shared = keyPath(QStringLiteral("ed25519-locked"));
        const QString other = keyPath(QStringLiteral("ecdsa-locked"));
        DataBase &db = testStore();
        storeKeyServers({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, LoginMethod::keyFileAt(shared));
        // Must follow storeKeyServers(), which clears the store. Now three servers use two key
        // files: two share one, the third has its own.
        awaitTask(db.updateServer(QStringLiteral("127.0.0.3"), QString::number(m_host->port()), SshTestHost::kUser, {},
                                  LoginMethod::keyFileAt(other)));
        awaitTask(db.updateServiceList({QStringLiteral("127.0.0.3")}, QStringLiteral("web")));
        // Empties the keyring entries and the record of questions together, so each phase counts
        // from zero.
        const auto forgetPassphrases = [&] {
            awaitTask(db.deleteKeyPassphrase(shared));
            awaitTask(db.deleteKeyPassphrase(other));
            m_asked.clear();
        };
        // Gives the failure kinds and not the service states; Other stands for a server that
        // reported no failure.
        const auto states = [](const QList<Seen> &seen) {
            QList<FailureKind> failures;
            for (const Seen &one : seen)
                failures.append(one.failure);
            return failures;
        };
        forgetPassphrases();
        // The operator's refusal counts for both servers that share a key file: three servers
        // fail, yet only two questions are asked.
        QCOMPARE(states(survey(asker(kGivesNone))), QList<FailureKind>(3, FailureKind::PassphraseNeeded));
        QCOMPARE(m_asked.size(), 2);

        forgetPassphrases();
        const QList<Seen> seen = survey(asker(kRightPhrase));
        QCOMPARE(states(seen), QList<FailureKind>(3, FailureKind::Other));
        for (const Seen &one : seen)
            QCOMPARE(one.service, ServiceState::Active);
        QStringList askedFor;
        for (const PassphraseRequest &request : std::as_const(m_asked))
            askedFor.append(request.keyFile);
        // The order in which key files are asked about is not fixed, so the list is sorted.
        // "ecdsa-locked" sorts before "ed25519-locked", hence `other` before `shared`.
        askedFor.sort();
        QCOMPARE(askedFor, (QStringList{other, shared}));

        // The keyring is left as the last survey filled it; only the record of questions is
        // emptied, so a count of 0 shows that the stored passphrases were used.
        m_asked.clear();
        QCOMPARE(states(survey(asker(kRightPhrase))), QList<FailureKind>(3, FailureKind::Other));
        QCOMPARE(m_asked.size(), 0);

        forgetPassphrases();
        CheckServicesState checker(db, shortLimits(kStatusTimeout));
        checker.setPassphraseAsker(asker(kRightPhrase));
        const ServiceVerdicts::Verdict verdict = awaitTask(
            checker.statusStartStopService(QStringLiteral("127.0.0.2"), QStringLiteral("web"), QStringLiteral("stop")));
        QCOMPARE(verdict.state, ServiceState::Inactive);
        QCOMPARE(m_asked.size(), 1);
        // The stop succeeded and stored the passphrase again, so it is removed to make the next
        // operation need it.
        awaitTask(db.deleteKeyPassphrase(shared));
        checker.setPassphraseAsker(asker(kGivesNone));
        // A single operation reports a failed login by throwing VelkoraError, where a survey
        // passes it to the callback and carries on with the other servers.
        try {
            awaitTask(checker.serviceState(QStringLiteral("127.0.0.2"), QStringLiteral("web")));
            QFAIL("the check ran without the key's passphrase");
        } catch (const VelkoraError &failure) {
            QCOMPARE(failure.kind(), FailureKind::PassphraseNeeded);
        }
        // m_asked was not cleared after the stop, so this is its one question plus one for the
        // state check.
        QCOMPARE(m_asked.size(), 2);
    }

    void sudo_withKeyLogin_data() {
        QTest::addColumn<QString>("sudoPassword");
        QTest::addColumn<bool>("sudoAsks");
        QTest::addColumn<ServiceState>("state");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("sudoOption");
        // With no password stored, sudo is run with -n, which makes it fail instead of waiting at
        // a prompt. With one stored it is run with -S, which reads the password from standard
        // input.
        QTest::newRow("no sudo password, sudo asks for none") << "" << false << ServiceState::Active << ""
                                                              << "-n";
        QTest::newRow("no sudo password, sudo wants one")
            << "" << true << ServiceState::SudoRefused << "sudo: a password is required"
            << "-n";
        QTest::newRow("sudo's password kept") << SshTestHost::kPassword << true << ServiceState::Active << ""
                                              << "-S";
    }
    void sudo_withKeyLogin() {
        QFETCH(QString, sudoPassword);
        QFETCH(bool, sudoAsks);
        QFETCH(ServiceState, state);
        QFETCH(QString, detail);
        QFETCH(QString, sudoOption);
        m_host->setSudoNeedsPassword(sudoAsks);
        // Starts from inactive, so finding the unit active later proves that the start command
        // really ran.
        m_host->setUnit(QStringLiteral("web"), QStringLiteral("inactive"));
        storeKeyServers({QStringLiteral("127.0.0.1")}, LoginMethod::keyFileAt(keyPath(QStringLiteral("ed25519"))),
                        sudoPassword);
        // Gets no asker: the key file is not locked, so there is nothing to ask.
        CheckServicesState checker(testStore(), shortLimits(kStatusTimeout));
        const ServiceVerdicts::Verdict verdict = awaitTask(checker.statusStartStopService(
            QStringLiteral("127.0.0.1"), QStringLiteral("web"), QStringLiteral("start")));
        QCOMPARE(verdict.state, state);
        if (!detail.isEmpty())
            QCOMPARE(verdict.detail, detail);
        // Looks at the host itself and not at the verdict: a refused sudo must leave the unit
        // inactive.
        QCOMPARE(m_host->unit(QStringLiteral("web")),
                 state == ServiceState::Active ? QStringLiteral("active") : QStringLiteral("inactive"));
        // Checks the same sudo setup through a survey, which has to reach the same state as the
        // single operation.
        const QList<Seen> seen = survey(asker(kNobodyAsked));
        QCOMPARE(seen.at(0).service, state);
        QCOMPARE(seen.at(0).detail.isEmpty(), state == ServiceState::Active);
        for (const QStringList &call : m_host->sudoCalls())
            QCOMPARE(call.value(0), sudoOption);
        // The start and the survey together make three sudo calls in each row, refused or not, so
        // a refusal is not tried again. The count starts from zero because init() clears the
        // calls.
        QCOMPARE(m_host->sudoCalls().size(), 3);
    }

    void keyboardInteractive_answersOnePasswordQuestion_data() {
        QTest::addColumn<QStringList>("prompts"); // "hidden:" or "shown:" and the text
        QTest::addColumn<bool>("passwordGiven");
        QTest::addColumn<QString>("outcome"); // "answers:" and the answers, or "refused:" and the text
        // The answer "pw" is the password that the test passes in below.
        QTest::newRow("PAM's password question") << QStringList{"hidden:Password: "} << false << "answers:pw";
        // A round without questions gets an empty list of answers, even when the password was
        // already given.
        QTest::newRow("a round without questions") << QStringList{} << true << "answers:";
        // A single question is still refused if its answer would be shown as typed: the password
        // goes to hidden prompts only.
        QTest::newRow("a code shown as typed")
            << QStringList{"shown:Verification code: "} << false << "refused:Verification code:";
        // Neither question is answered, not even the password one. The refusal lists both texts
        // without their trailing spaces, one to a line.
        QTest::newRow("two questions at once") << QStringList{"hidden:Password: ", "hidden:One-time code: "} << false
                                               << "refused:Password:\nOne-time code:";
        // The password is given once per login, so a further hidden question is refused although
        // it looks like the first row's.
        QTest::newRow("a second password question")
            << QStringList{"hidden:Current password: "} << true << "refused:Current password:";
    }
    void keyboardInteractive_answersOnePasswordQuestion() {
        QFETCH(QStringList, prompts);
        QFETCH(bool, passwordGiven);
        QFETCH(QString, outcome);
        // section(':', 1) keeps everything after the first colon, so "hidden:Password: " gives the
        // text "Password: " with its own colon intact. The second field is true for prompts shown
        // as typed.
        QList<KeyboardInteractive::Prompt> questions;
        for (const QString &prompt : prompts)
            questions.append({prompt.section(u':', 1), prompt.startsWith(QLatin1String("shown:"))});
        const auto answer = KeyboardInteractive::answer(questions, passwordGiven, QStringLiteral("pw"));
        // The result is a variant: a QString holds the text of the refused questions, a
        // QStringList the answers to send. The prefix keeps a refusal from matching an expected
        // answer with the same text.
        if (const auto *refused = std::get_if<QString>(&answer))
            QCOMPARE(QStringLiteral("refused:") + *refused, outcome);
        else
            QCOMPARE(QStringLiteral("answers:") + std::get<QStringList>(answer).join(u','), outcome);
    }
};

// A core application is enough, as nothing here needs a window. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
VELKORA_TEST_MAIN(TestKeyLogins, QCoreApplication)
#include "tst_KeyLogins.moc"
