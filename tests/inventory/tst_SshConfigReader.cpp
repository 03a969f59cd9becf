#include "HostRows.h"
#include "SshView.h"
#include "TestMain.h"
#include "TestSshAgent.h"
#include "inventory/SshConfigReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <optional>

// compareWithSsh takes exactly this list as the sign that the configuration named no key file for
// the host. The whole list is compared, so its order and the leading ~ matter. If ssh reports
// another default list, every host without IdentityFile looks as if it had asked for particular
// keys, and an existing default key is then expected where the reader chose the agent.
static const QStringList kDefaultIdentityFiles{
    QStringLiteral("~/.ssh/id_rsa"),     QStringLiteral("~/.ssh/id_ecdsa"),      QStringLiteral("~/.ssh/id_ecdsa_sk"),
    QStringLiteral("~/.ssh/id_ed25519"), QStringLiteral("~/.ssh/id_ed25519_sk"), QStringLiteral("~/.ssh/id_xmss"),
    QStringLiteral("~/.ssh/id_dsa")};

// The login ssh would make first of those Velkora makes, worked out from what `ssh -G` prints and from
// whether the agent at SSH_AUTH_SOCK is the one ssh asks; nothing when ssh would make none of them.
static std::optional<LoginMethod> sshLogin(const SshView &ssh, const QString &host) {
    const QString socket = qEnvironmentVariable("SSH_AUTH_SOCK");
    const bool agent = !socket.isEmpty() && (ssh.identityAgent.isEmpty() || ssh.identityAgent == u"SSH_AUTH_SOCK" ||
                                             ssh.identityAgent == socket);
    const QStringList keys = ssh.existingKeys(host);
    const bool named = ssh.identityFiles != kDefaultIdentityFiles;
    for (const QString &method : ssh.preferredAuthentications) {
        if (method == u"publickey" && ssh.pubkeyAuthentication) {
            if (!keys.isEmpty() && (!agent || ssh.identitiesOnly || named))
                return LoginMethod::keyFileAt(keys.constFirst());
            if (agent && !ssh.identitiesOnly)
                return LoginMethod::agent();
        }
        if ((method == u"password" && ssh.passwordAuthentication) ||
            (method == u"keyboard-interactive" && ssh.kbdInteractiveAuthentication))
            return LoginMethod::password();
    }
    return std::nullopt;
}

// The jump hosts ssh goes through to a host, in travel order, each as a destination `ssh -G` reads: a
// ProxyJump list, or the one hop of "ssh -W %h:%p hop"; nothing for any other ProxyCommand.
static std::optional<QStringList> sshHops(const SshView &ssh) {
    if (!ssh.proxyCommand.isEmpty()) {
        static const QRegularExpression forward(QStringLiteral("^ssh -W (%h|\\[%h\\]):%p (\\S+)$"));
        const QRegularExpressionMatch match = forward.match(ssh.proxyCommand);
        return match.hasMatch() ? std::optional(QStringList{match.captured(2)}) : std::nullopt;
    }
    QStringList hops;
    for (const QString &hop : ssh.proxyJump.split(QLatin1Char(','), Qt::SkipEmptyParts))
        hops.append(hop.startsWith(QStringLiteral("ssh://")) ? hop : QStringLiteral("ssh://") + hop);
    return hops;
}

// The row that stores the server at `address`: the first that can be imported.
static const FoundHost *rowAt(const HostsRead &read, const QString &address) {
    for (const FoundHost &row : read.hosts)
        if (row.whyNot().isEmpty() && row.address == address)
            return &row;
    return nullptr;
}

// Each jump host on ssh's way to the host is a row with what ssh connects to it with; the host's record
// names the last hop, each hop's record the one before it, and the first hop's its own way.
static void compareWayWithSsh(const QString &config, const HostsRead &read, const FoundHost &host, const SshView &ssh,
                              int depth) {
    QVERIFY(depth < 8);
    const std::optional<QStringList> hops = sshHops(ssh);
    QVERIFY2(hops.has_value() == host.whyNot().isEmpty(), qPrintable(host.name + QStringLiteral(": ") + host.whyNot()));
    if (!hops)
        return;
    QString before;
    for (qsizetype i = 0; i < hops->size(); ++i) {
        const SshView hopSsh = SshView::of(config, hops->at(i));
        const FoundHost *hop = rowAt(read, hopSsh.hostname);
        QVERIFY2(hop != nullptr, qPrintable(hops->at(i)));
        QCOMPARE(hop->port, hopSsh.port);
        QCOMPARE(hop->userName, hopSsh.user);
        if (i == 0)
            compareWayWithSsh(config, read, *hop, hopSsh, depth + 1);
        else
            QCOMPARE(hop->jumpHost, std::optional(before));
        if (QTest::currentTestFailed())
            return;
        before = hopSsh.hostname;
    }
    QCOMPARE(host.jumpHost, std::optional(before));
}

static void compareWithSsh(const QString &config, const HostsRead &read, const FoundHost &host) {
    const SshView ssh = SshView::of(config, host.name);
    QVERIFY2(!ssh.hostname.isEmpty(), qPrintable(host.name + QStringLiteral(": ") + ssh.error));
    if (ssh.proxied) {
        // A way that cannot be followed is the whole reason.
        if (host.skipReason.startsWith(QStringLiteral("its ")))
            return;
        compareWayWithSsh(config, read, host, ssh, 0);
        if (QTest::currentTestFailed())
            return;
    } else {
        QCOMPARE(host.jumpHost, std::optional(QString()));
    }
    QCOMPARE(host.address, ssh.hostname);
    QCOMPARE(host.port, ssh.port);
    QCOMPARE(host.userName, ssh.user);
    // The name stored for people: the alias typed after Host, unless ssh connects to that very text.
    QCOMPARE(host.displayName(), host.name == ssh.hostname ? QString() : host.name);
    const std::optional<LoginMethod> login = sshLogin(ssh, host.name);
    QCOMPARE(host.skipReason.isEmpty(), login.has_value());
    if (login)
        QCOMPARE(host.login, *login);
}

// A host skipped for a line ssh does not know: ssh refuses the configuration for it with that line.
static void compareBadLineWithSsh(const QString &config, const FoundHost &host) {
    static const QRegularExpression badLine(QStringLiteral("line (\\d+): (Bad configuration option: \\S+)$"));
    const QRegularExpressionMatch said = badLine.match(host.skipReason);
    const SshView ssh = SshView::of(config, host.name);
    if (!said.hasMatch()) {
        QVERIFY2(!ssh.error.contains(QStringLiteral("Bad configuration option")), qPrintable(ssh.error));
        return;
    }
    QVERIFY2(ssh.error.contains(QStringLiteral("line %1: %2").arg(said.captured(1), said.captured(2))),
             qPrintable(ssh.error));
}

static void checkRead(const HomeFiles &files, const QStringList &rows, const QStringList &problems, bool sshAccepts) {
    writeHomeFiles(files);
    const LocalAccount account = LocalAccount::current();
    const QString config = SshConfigReader::defaultPath(account);

    const HostsRead read = SshConfigReader::read(config, account);

    QCOMPARE(rowTexts(read), rows);
    QCOMPARE(problemTexts(read), problems);
    for (const FoundHost &host : read.hosts) {
        // A jump host no Host line lists is held to ssh through the hosts behind it.
        if (host.name.startsWith(QStringLiteral("Match ")) || host.note.startsWith(QStringLiteral("The jump host of ")))
            continue;
        if (sshAccepts)
            compareWithSsh(config, read, host);
        compareBadLineWithSsh(config, host);
        if (QTest::currentTestFailed())
            qWarning("ssh -G disagrees on %s", qPrintable(host.name));
    }
    // Nothing in the file ran.
    QVERIFY(!QFileInfo::exists(TestHome::path() + QStringLiteral("/ran")));
}

class TestSshConfigReader : public QObject {
    Q_OBJECT

    // The agent at SSH_AUTH_SOCK, as on the operator's desktop; one case takes it away.
    TestSshAgent m_agent;

private slots:
    void initTestCase() {
        const QString failed = m_agent.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        qputenv("SSH_AUTH_SOCK", m_agent.socketPath().toUtf8());
    }

    // Every case that ssh itself accepts is also checked against `ssh -G` for each host listed.
    void read_givesWhatSshWouldConnectTo_data() {
        QTest::addColumn<HomeFiles>("files");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<bool>("sshAccepts");
        const QString me = LocalAccount::current().userName;

        QTest::newRow("concrete hosts, first value wins, Host * last")
            << HomeFiles{{".ssh/config", "# the fleet\n"
                                         "Host web1 web2\n"
                                         "    User deploy\n"
                                         "Host web1\n"
                                         "    HostName 127.0.0.11\n"
                                         "    Port 2201\n"
                                         "    User other\n"
                                         "Host web2\n"
                                         "    HostName 127.0.0.12\n"
                                         "Host 127.0.0.13\n"
                                         "    HostName %h\n"
                                         "Host Box\n"
                                         "    HostName LocalHost\n"
                                         "Host *\n"
                                         "    Port 2200\n"
                                         "    User nobody\n"}}
            << QStringList{"web1 127.0.0.11:2201 deploy agent", "web2 127.0.0.12:2200 deploy agent",
                           "127.0.0.13 127.0.0.13:2200 nobody agent", "Box localhost:2200 nobody agent"}
            << QStringList{} << true;

        QTest::newRow("wildcards, ? and negation supply values, are never rows")
            << HomeFiles{{".ssh/config", "Host 127.0.0.2? !127.0.0.23\n"
                                         "    User pattern\n"
                                         "Host 127.0.0.21 127.0.0.22 127.0.0.23 127.0.0.* !127.0.0.1\n"
                                         "Host 127.0.*.2?\n"
                                         "    Port 2222\n"}}
            << QStringList{"127.0.0.21 127.0.0.21:2222 pattern agent", "127.0.0.22 127.0.0.22:2222 pattern agent",
                           "127.0.0.23 127.0.0.23:2222 (me) agent"}
            << QStringList{} << true;

        QTest::newRow("keywords in any case, = and tabs, quotes, comments")
            << HomeFiles{{".ssh/config", "HOST=127.0.0.31\n"
                                         "  hostname = \"127.0.0.32\"   # a comment after\n"
                                         "\tPORT\t2231\n"
                                         "  User=\"first user\"\n"
                                         "   # an indented comment\n"
                                         "\n"
                                         "Host \"127.0.0.33\" 'quoted-alias'\n"
                                         "  HostName 127.0.0.34\n"
                                         "  user 'second'\n"}}
            << QStringList{"127.0.0.31 127.0.0.32:2231 first user agent", "127.0.0.33 127.0.0.34:22 second agent",
                           "quoted-alias 127.0.0.34:22 second agent"}
            << QStringList{} << true;

        QTest::newRow("key files: the first that exists, ~ and % expanded, else the agent or a password")
            << HomeFiles{{".ssh/id_web", "key"},
                         {".ssh/keys/127.0.0.42-deploy", "key"},
                         {".ssh/id_ed25519", "key"},
                         {QStringLiteral(".ssh/100%-") + me, "key"},
                         {".ssh/config", "Host 127.0.0.41\n"
                                         "    IdentityFile ~/.ssh/missing\n"
                                         "    IdentityFile ~/.ssh/id_web\n"
                                         "Host 127.0.0.42\n"
                                         "    User deploy\n"
                                         "    IdentityFile %d/.ssh/keys/%h-%r\n"
                                         "Host 127.0.0.43\n"
                                         "    IdentityFile ~/.ssh/missing\n"
                                         "Host 127.0.0.44\n"
                                         "    IdentityFile ~/.ssh/missing\n"
                                         "    IdentitiesOnly yes\n"
                                         "Host 127.0.0.45\n"
                                         "    IdentitiesOnly yes\n"
                                         "Host 127.0.0.46\n"
                                         "    IdentityFile ~/.ssh/100%%-%u\n"}}
            << QStringList{"127.0.0.41 127.0.0.41:22 (me) key ~/.ssh/id_web",
                           "127.0.0.42 127.0.0.42:22 deploy key ~/.ssh/keys/127.0.0.42-deploy",
                           "127.0.0.43 127.0.0.43:22 (me) agent / None of its key files exists (~/.ssh/missing), so "
                           "it logs in with the agent's keys.",
                           "127.0.0.44 127.0.0.44:22 (me) password / None of its key files exists (~/.ssh/missing), "
                           "so it logs in with a password.",
                           "127.0.0.45 127.0.0.45:22 (me) key ~/.ssh/id_ed25519",
                           "127.0.0.46 127.0.0.46:22 (me) key ~/.ssh/100%-" + me}
            << QStringList{} << true;

        QTest::newRow("Include: under ~/.ssh, globs in byte order, inside a block only for its hosts")
            << HomeFiles{{".ssh/config", "Include conf.d/*.conf\n"
                                         "Include ~/.ssh/nothing-*.conf\n"
                                         "Host 127.0.0.51\n"
                                         "    Port 2251\n"
                                         "Host 127.0.0.53\n"
                                         "    Include other.conf\n"
                                         "Host *\n"
                                         "    User fallback\n"},
                         {".ssh/conf.d/b.conf", "Host 127.0.0.52\n    User from-b\n"},
                         {".ssh/conf.d/a.conf", "Host 127.0.0.51 127.0.0.52\n    User from-a\n    Port 2250\n"},
                         {".ssh/conf.d/notes.txt", "Host 127.0.0.59\n"},
                         {".ssh/other.conf", "User from-other\nHost 127.0.0.54\n    Port 2254\n"}}
            << QStringList{"127.0.0.51 127.0.0.51:2250 from-a agent", "127.0.0.52 127.0.0.52:2250 from-a agent",
                           "127.0.0.53 127.0.0.53:22 from-other agent", "127.0.0.54 127.0.0.54:22 fallback agent"}
            << QStringList{} << true;

        QTest::newRow("Host lines with and without wildcards, nested through an Include")
            << HomeFiles{{".ssh/config", "Host 127.0.0.101 127.0.0.102\n"
                                         "    Include nested.conf\n"
                                         "    User outer\n"
                                         "Host !127.0.0.101 127.0.0.10?\n"
                                         "    Port 2210\n"
                                         "Host 127.0.0.103\n"
                                         "    HostName 127.0.0.113\n"
                                         "Host 127.0.0.10*\n"
                                         "    User star\n"},
                         {".ssh/nested.conf", "Port 2201\n"
                                              "Host 127.0.0.102\n"
                                              "    HostName 127.0.0.112\n"
                                              "Host *\n"
                                              "    User nested\n"}}
            << QStringList{"127.0.0.101 127.0.0.101:2201 nested agent", "127.0.0.102 127.0.0.112:2201 nested agent",
                           "127.0.0.103 127.0.0.113:2210 star agent"}
            << QStringList{} << true;

        QTest::newRow("a way that comes round, and Match blocks, are listed, not importable")
            << HomeFiles{{".ssh/config", "Host 127.0.0.61\n"
                                         "    ProxyJump 127.0.0.60\n"
                                         "Host 127.0.0.62\n"
                                         "    ProxyCommand ssh -W %h:%p 127.0.0.60\n"
                                         "Host 127.0.0.63\n"
                                         "    ProxyJump none\n"
                                         "Match originalhost 127.0.0.99 exec \"touch ~/ran\"\n"
                                         "    User matched\n"
                                         "Host 127.0.0.6?\n"
                                         "    ProxyJump 127.0.0.60\n"}}
            << QStringList{"127.0.0.61 skipped: its jump host 127.0.0.60 cannot be imported: its jump hosts come "
                           "round to 127.0.0.60 again, so ssh would never reach it.",
                           "127.0.0.62 skipped: its jump host 127.0.0.60 cannot be imported: its jump hosts come "
                           "round to 127.0.0.60 again, so ssh would never reach it.",
                           "127.0.0.63 127.0.0.63:22 (me) agent",
                           "Match originalhost 127.0.0.99 exec touch ~/ran skipped: Match blocks are not read: "
                           "Velkora never runs their commands and does not apply their settings to any host."}
            << QStringList{} << true;

        // ssh's list travels from its first hop; each record names the hop just before it.
        QTest::newRow("jump hosts: ProxyJump forms, none, chains, ssh -W")
            << HomeFiles{{".ssh/config", "Host web1\n"
                                         "    HostName 127.0.0.71\n"
                                         "    ProxyJump 127.0.0.70\n"
                                         "Host web2\n"
                                         "    HostName 127.0.0.72\n"
                                         "    ProxyJump ops@127.0.0.80:2222\n"
                                         "Host db1\n"
                                         "    HostName 127.0.0.73\n"
                                         "    ProxyJump 127.0.0.70,ssh://deploy@127.0.0.82:2200,127.0.0.74\n"
                                         "Host 127.0.0.75\n"
                                         "    ProxyCommand ssh -W %h:%p 127.0.0.70\n"
                                         "Host 127.0.0.76\n"
                                         "    ProxyCommand ssh -W [%h]:%p inner\n"
                                         "Host 127.0.0.77\n"
                                         "    ProxyJump none\n"
                                         "    ProxyJump 127.0.0.70\n"
                                         "Host 127.0.0.83\n"
                                         "    ProxyCommand none\n"
                                         "    ProxyJump 127.0.0.70\n"
                                         "Host 127.0.0.84\n"
                                         "    ProxyJump none\n"
                                         "    ProxyCommand ssh -W %h:%p 127.0.0.70\n"
                                         "Host 127.0.0.78\n"
                                         "    ProxyCommand nc %h %p\n"
                                         "Host inner\n"
                                         "    HostName 127.0.0.79\n"
                                         "    ProxyJump web1\n"
                                         "Host bastion\n"
                                         "    HostName 127.0.0.81\n"
                                         "Host db2\n"
                                         "    ProxyJump deploy@bastion:2200\n"}}
            << QStringList{"web1 127.0.0.71:22 (me) agent through 127.0.0.70",
                           "web2 127.0.0.72:22 (me) agent through 127.0.0.80",
                           "db1 127.0.0.73:22 (me) agent through 127.0.0.74",
                           "127.0.0.75 127.0.0.75:22 (me) agent through 127.0.0.70",
                           "127.0.0.76 127.0.0.76:22 (me) agent through 127.0.0.79",
                           "127.0.0.77 127.0.0.77:22 (me) agent",
                           "127.0.0.83 127.0.0.83:22 (me) agent",
                           "127.0.0.84 127.0.0.84:22 (me) agent through 127.0.0.70",
                           "127.0.0.78 skipped: its ProxyCommand nc %h %p is not supported: Velkora goes through "
                           "jump hosts as ProxyJump or \"ssh -W %h:%p host\" does, and runs no other command.",
                           "inner 127.0.0.79:22 (me) agent through 127.0.0.71",
                           "bastion 127.0.0.81:22 (me) agent",
                           "db2 skipped: its jump host deploy@bastion:2200 is listed by bastion (~/.ssh/config line "
                           "28) with another user, port, login or way; a server is stored once.",
                           "127.0.0.70 127.0.0.70:22 (me) agent / The jump host of web1.",
                           "127.0.0.80 127.0.0.80:2222 ops agent / The jump host of web2.",
                           "127.0.0.82 127.0.0.82:2200 deploy agent through 127.0.0.70 / The jump host of db1.",
                           "127.0.0.74 127.0.0.74:22 (me) agent through 127.0.0.82 / The jump host of db1."}
            << QStringList{} << true;

        QTest::newRow("logins as ssh tries them: its methods in order, each that is on")
            << HomeFiles{{".ssh/id_web", "key"},
                         {".ssh/id_ed25519", "key"},
                         {".ssh/config", "Host db1 db2\n"
                                         "    HostName 127.0.0.121\n"
                                         "Host db2\n"
                                         "    HostName 127.0.0.122\n"
                                         "    IdentitiesOnly yes\n"
                                         "Host db*\n"
                                         "    PubkeyAuthentication no\n"
                                         "    PreferredAuthentications password\n"
                                         "Host 127.0.0.123\n"
                                         "    PreferredAuthentications keyboard-interactive,publickey\n"
                                         "Host 127.0.0.124\n"
                                         "    IdentityFile ~/.ssh/missing\n"
                                         "    IdentityFile ~/.ssh/id_web\n"
                                         "    IdentityFile ~/.ssh/id_ed25519\n"
                                         "Host 127.0.0.125\n"
                                         "    IdentityAgent none\n"
                                         "Host 127.0.0.126\n"
                                         "    IdentityAgent ~/.ssh/other.sock\n"
                                         "Host 127.0.0.127\n"
                                         "    IdentityFile ~/.ssh/id_web\n"
                                         "    CertificateFile ~/.ssh/id_web-cert.pub\n"
                                         "Host 127.0.0.128\n"
                                         "    ChallengeResponseAuthentication no\n"
                                         "    PasswordAuthentication no\n"
                                         "    PreferredAuthentications keyboard-interactive,password\n"
                                         "Host 127.0.0.129\n"
                                         "    PubkeyAuthentication host-bound\n"
                                         "    IdentityAgent SSH_AUTH_SOCK\n"
                                         "Host 127.0.0.130\n"
                                         "    PubkeyAuthentication no\n"
                                         "    IdentityFile ${KEYS}/id\n"}}
            << QStringList{"db1 127.0.0.121:22 (me) password",
                           "db2 127.0.0.121:22 (me) password",
                           "127.0.0.123 127.0.0.123:22 (me) password",
                           "127.0.0.124 127.0.0.124:22 (me) key ~/.ssh/id_web, then ~/.ssh/id_ed25519",
                           "127.0.0.125 127.0.0.125:22 (me) key ~/.ssh/id_ed25519",
                           "127.0.0.126 127.0.0.126:22 (me) key ~/.ssh/id_ed25519 / Its IdentityAgent "
                           "~/.ssh/other.sock is not the agent Velkora asks (SSH_AUTH_SOCK).",
                           "127.0.0.127 127.0.0.127:22 (me) key ~/.ssh/id_web / Velkora logs in with the key alone; "
                           "ssh would also offer the certificate ~/.ssh/id_web-cert.pub.",
                           "127.0.0.128 skipped: ssh would try no login that Velkora makes (a key, the agent's keys or "
                           "a password).",
                           "127.0.0.129 127.0.0.129:22 (me) agent",
                           "127.0.0.130 127.0.0.130:22 (me) password"}
            << QStringList{} << true;

        QTest::newRow("a keyword ssh does not know: listed, and every host it is read for skipped")
            << HomeFiles{{".ssh/config", "Host 127.0.0.141\n"
                                         "    IgnoreUnknown garb*,usekeychain\n"
                                         "Host 127.0.0.142 127.0.0.143\n"
                                         "Host 127.0.0.143\n"
                                         "    Include extra.conf\n"
                                         "Host *\n"
                                         "    IgnoreUnknown usekeychain\n"
                                         "    UseKeychain yes\n"
                                         "    Garbage x\n"},
                         {".ssh/extra.conf", "Colour blue\n"}}
            << QStringList{"127.0.0.141 skipped: ~/.ssh/extra.conf has an error, so ssh would not connect with it: "
                           "line 1: Bad configuration option: colour",
                           "127.0.0.142 skipped: ~/.ssh/extra.conf has an error, so ssh would not connect with it: "
                           "line 1: Bad configuration option: colour",
                           "127.0.0.143 skipped: ~/.ssh/extra.conf has an error, so ssh would not connect with it: "
                           "line 1: Bad configuration option: colour"}
            << QStringList{"~/.ssh/extra.conf line 1: Bad configuration option: colour",
                           "~/.ssh/config line 9: Bad configuration option: garbage"}
            << false;

        QTest::newRow("IgnoreUnknown passes over the keywords it names, for the hosts that obtain it")
            << HomeFiles{{".ssh/config", "Host 127.0.0.144\n"
                                         "    IgnoreUnknown garb*,usekeychain\n"
                                         "Host 127.0.0.145\n"
                                         "Host *\n"
                                         "    IgnoreUnknown usekeychain\n"
                                         "    UseKeychain yes\n"
                                         "    Garbage x\n"}}
            << QStringList{"127.0.0.144 127.0.0.144:22 (me) agent",
                           "127.0.0.145 skipped: ~/.ssh/config has an error, so ssh would not connect with it: line 7: "
                           "Bad configuration option: garbage"}
            << QStringList{"~/.ssh/config line 7: Bad configuration option: garbage"} << false;

        QTest::newRow("a port out of range skips only the host it is for")
            << HomeFiles{{".ssh/config", "Host 127.0.0.71\n"
                                         "    Port 70000\n"
                                         "Host 127.0.0.72\n"
                                         "    Port 2272\n"
                                         "    IdentitiesOnly perhaps\n"
                                         "Host *\n"
                                         "    Port 0\n"}}
            << QStringList{"127.0.0.71 skipped: ~/.ssh/config line 2: Port 70000 is no port number (1 to 65535).",
                           "127.0.0.72 skipped: ~/.ssh/config line 5: IdentitiesOnly perhaps is neither yes nor no."}
            << QStringList{"~/.ssh/config line 2: Port 70000 is no port number (1 to 65535).",
                           "~/.ssh/config line 5: IdentitiesOnly perhaps is neither yes nor no.",
                           "~/.ssh/config line 7: Port 0 is no port number (1 to 65535)."}
            << false;

        QTest::newRow("lines that cannot be read are reported, the rest still reads")
            << HomeFiles{{".ssh/config", "Host 127.0.0.81\n"
                                         "    User \"unclosed\n"
                                         "    Port\n"
                                         "    Port # only a comment\n"
                                         "    Port 2281\n"
                                         "Host \"\" 127.0.0.82\n"}}
            << QStringList{"127.0.0.81 127.0.0.81:2281 (me) agent", "127.0.0.82 127.0.0.82:22 (me) agent"}
            << QStringList{"~/.ssh/config line 2: A quote is opened and not closed.",
                           "~/.ssh/config line 3: Port has no value.", "~/.ssh/config line 4: Port has no value.",
                           "~/.ssh/config line 6: An empty name (\"\") is left out."}
            << false;

        QTest::newRow("an Include loop is reported and not followed")
            << HomeFiles{{".ssh/config", "Include loop.conf\nHost 127.0.0.91\n"},
                         {".ssh/loop.conf", "Include config\nHost 127.0.0.92\n"}}
            << QStringList{"127.0.0.92 127.0.0.92:22 (me) agent", "127.0.0.91 127.0.0.91:22 (me) agent"}
            << QStringList{"~/.ssh/loop.conf line 1: Include config reads ~/.ssh/config, which is already being "
                           "read: a loop, not followed."}
            << false;

        HomeFiles deep{{".ssh/config", "Include d1.conf\n"}};
        QStringList deepRows;
        for (int depth = 1; depth <= 17; ++depth) {
            deep.insert(QStringLiteral(".ssh/d%1.conf").arg(depth),
                        QStringLiteral("Include d%1.conf\nHost 127.0.1.%2\n").arg(depth + 1).arg(depth).toUtf8());
            if (depth <= 16)
                deepRows.prepend(QStringLiteral("127.0.1.%1 127.0.1.%1:22 (me) agent").arg(depth));
        }
        QTest::newRow("Includes nested deeper than ssh's 16 are not followed")
            << deep << deepRows
            << QStringList{"~/.ssh/d16.conf line 1: Include d17.conf is nested more than 16 files deep, where ssh "
                           "stops; not followed."}
            << false;

        QTest::newRow("a file over 10 MB is not read, the rest still is")
            << HomeFiles{{".ssh/config", "Include big.conf\nHost 127.0.0.95\n"},
                         {".ssh/big.conf", QByteArray(10 * 1024 * 1024 + 1, '#')}}
            << QStringList{"127.0.0.95 127.0.0.95:22 (me) agent"}
            << QStringList{"~/.ssh/big.conf: The file is larger than 10 MB, more than any list of servers; it was "
                           "not read."}
            << false;

        QTest::newRow("expansions Velkora does not make skip the host")
            << HomeFiles{{".ssh/config", "Host 127.0.0.96\n"
                                         "    HostName %p.example\n"
                                         "Host 127.0.0.97\n"
                                         "    IdentityFile ${KEYS}/id\n"
                                         "Host 127.0.0.98\n"
                                         "    IdentityFile ~other/.ssh/id\n"}}
            << QStringList{"127.0.0.96 skipped: %p.example uses %p, which Velkora does not expand here.",
                           "127.0.0.97 skipped: ${KEYS}/id uses an environment variable, which Velkora does not "
                           "expand.",
                           "127.0.0.98 skipped: ~other/.ssh/id names another user's home folder, which Velkora "
                           "does not look up."}
            << QStringList{} << false;

        QTest::newRow("no file") << HomeFiles{} << QStringList{}
                                 << QStringList{"~/.ssh/config: The file cannot be read: No such file or directory."}
                                 << false;
    }
    void read_givesWhatSshWouldConnectTo() {
        QFETCH(HomeFiles, files);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, problems);
        QFETCH(bool, sshAccepts);
        checkRead(files, rows, problems, sshAccepts);
    }

    // Without an agent ssh offers the key files alone, and goes on to a password when none exists.
    void read_withoutAgent_givesWhatSshWouldConnectTo_data() {
        QTest::addColumn<HomeFiles>("files");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("default key files, then a password")
            << HomeFiles{{".ssh/config", "Host 127.0.0.151\n"
                                         "Host 127.0.0.152\n"
                                         "    IdentityFile ~/.ssh/id_web\n"
                                         "Host 127.0.0.153\n"
                                         "    PasswordAuthentication no\n"
                                         "    KbdInteractiveAuthentication no\n"
                                         "Host 127.0.0.155\n"
                                         "    PreferredAuthentications password,publickey\n"}}
            << QStringList{"127.0.0.151 127.0.0.151:22 (me) password / None of its key files exists (" +
                               kDefaultIdentityFiles.join(QStringLiteral(", ")) + "), so it logs in with a password.",
                           "127.0.0.152 127.0.0.152:22 (me) password / None of its key files exists (~/.ssh/id_web), "
                           "so it logs in with a password.",
                           "127.0.0.153 skipped: ssh would try no login that Velkora makes (a key, the agent's keys or "
                           "a password).",
                           "127.0.0.155 127.0.0.155:22 (me) password"};
        QTest::newRow("a default key file that exists")
            << HomeFiles{{".ssh/id_ecdsa", "key"}, {".ssh/config", "Host 127.0.0.154\n"}}
            << QStringList{"127.0.0.154 127.0.0.154:22 (me) key ~/.ssh/id_ecdsa"};
    }
    void read_withoutAgent_givesWhatSshWouldConnectTo() {
        QFETCH(HomeFiles, files);
        QFETCH(QStringList, rows);
        const QByteArray socket = qgetenv("SSH_AUTH_SOCK");
        qunsetenv("SSH_AUTH_SOCK");
        checkRead(files, rows, {}, true);
        qputenv("SSH_AUTH_SOCK", socket);
    }

    // As many Host blocks as a fleet can have, with Host * defaults below them: read in time linear in
    // the lines, the first 20,000 hosts kept.
    void read_listsAtMostTheHostLimit_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("20,000 Host blocks") << 20000 << QStringList{};
        QTest::newRow("32,000 Host blocks")
            << 32000
            << QStringList{"~/.ssh/config line 60001: The configuration has more than 20000 hosts; the rest are not "
                           "read."};
    }
    void read_listsAtMostTheHostLimit() {
        QFETCH(int, blocks);
        QFETCH(QStringList, problems);
        QByteArray config;
        for (int block = 0; block < blocks; ++block)
            config += QStringLiteral("Host h%1\n    HostName 127.0.%2.%3\n    Port %4\n")
                          .arg(block)
                          .arg(block / 250)
                          .arg(block % 250 + 1)
                          .arg(2000 + block % 100)
                          .toUtf8();
        writeHomeFiles({{".ssh/config", config + "Host *\n    User fleet\n    Port 2200\n"}});
        const LocalAccount account = LocalAccount::current();
        const QString path = SshConfigReader::defaultPath(account);

        QElapsedTimer clock;
        clock.start();
        const HostsRead read = SshConfigReader::read(path, account);
        qInfo("%d Host blocks read in %lld ms", blocks, clock.elapsed());

        QCOMPARE(read.hosts.size(), 20000);
        QCOMPARE(rowText(read.hosts.constLast()), QStringLiteral("h19999 127.0.79.250:2099 fleet agent"));
        QCOMPARE(problemTexts(read), problems);
        compareWithSsh(path, read, read.hosts.constLast());
    }

    void read_keepsTheSourceLineOfEachHost() {
        writeHomeFiles({{".ssh/config", "Include more.conf\n\nHost 127.0.0.2 127.0.0.3\n"},
                        {".ssh/more.conf", "\nHost 127.0.0.3\n"}});
        const LocalAccount account = LocalAccount::current();
        const HostsRead read = SshConfigReader::read(SshConfigReader::defaultPath(account), account);
        // Has to come before the at() calls, which require the index to exist.
        QCOMPARE(read.hosts.size(), 2);
        QCOMPARE(homeAsTilde(read.hosts.at(0).source.text()), QStringLiteral("~/.ssh/more.conf line 2"));
        QCOMPARE(homeAsTilde(read.hosts.at(1).source.text()), QStringLiteral("~/.ssh/config line 3"));
    }
};

// No test here needs a window, so the core application is enough. The moc include below is
// required because a class with Q_OBJECT is defined in this source file.
VELKORA_TEST_MAIN(TestSshConfigReader, QCoreApplication)
#include "tst_SshConfigReader.moc"
