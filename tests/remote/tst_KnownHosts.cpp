/*
 * Checks how KnownHosts computes fingerprints, finds a host's key and rewrites its lines, with
 * freshly generated keys and a known_hosts file in a temporary directory. The read tests write a
 * file and look a host up by address and port; the write tests replace a key and compare the whole
 * file byte for byte, so a change to an unrelated line fails too. Two ed25519 keys are shared by
 * the tests: the old one is usually what the file records, the new one what replaces it. The
 * known_hosts file itself is removed before each test, so no test depends on what another left
 * behind.
 */
#include "AwaitTask.h"
#include "SshKeygen.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "remote/KnownHosts.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

// Qt Test runs initTestCase before the _data functions, which is why their rows can be built from
// m_oldKey and m_newKey.
class TestKnownHosts : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Two ed25519 keys, "old" and "new", made once for the whole suite.
    QByteArray m_oldKey, m_newKey;

    QString file() const { return m_dir.filePath(QStringLiteral("known_hosts")); }
    QString keyPath(const QString &name) const { return m_dir.filePath(name); }
    // Field 1 of the public key file is the base64 text, as it stands in a known_hosts line. A
    // file with too few fields gives an empty array, which initTestCase turns into a failure.
    QByteArray keyFromFile(const QString &name) const {
        return SshKeygen::typeAndKey(keyPath(name) + QStringLiteral(".pub")).value(1).toLatin1();
    }
    // The blob is held decoded, while the files hold base64. The type is fixed, so this suits only
    // the two ed25519 keys.
    static KnownHosts::Key key(const QByteArray &base64) {
        return {QStringLiteral("ssh-ed25519"), QByteArray::fromBase64(base64)};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("old")));
        SshKeygen::generate(QStringLiteral("ed25519"), keyPath(QStringLiteral("new")));
        m_oldKey = keyFromFile(QStringLiteral("old"));
        m_newKey = keyFromFile(QStringLiteral("new"));
        QVERIFY(!m_oldKey.isEmpty() && !m_newKey.isEmpty());
    }
    // Runs before each data row as well, so the "no file" row and replaceKey_createsAMissingFile
    // really start without a file.
    void init() { QFile::remove(file()); }

    void fingerprint_isWhatSshKeygenPrints_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("blobType");
        // The name used to generate a key differs from the one stored inside its blob, so each row
        // gives both: "ecdsa" yields "ecdsa-sha2-nistp256".
        QTest::newRow("ed25519") << "ed25519"
                                 << "ssh-ed25519";
        QTest::newRow("rsa") << "rsa"
                             << "ssh-rsa";
        QTest::newRow("ecdsa") << "ecdsa"
                               << "ecdsa-sha2-nistp256";
    }
    void fingerprint_isWhatSshKeygenPrints() {
        QFETCH(QString, type);
        QFETCH(QString, blobType);
        // The "key-" prefix keeps these files apart from the shared "old" and "new" pairs in the
        // same directory.
        const QString path = keyPath(QStringLiteral("key-") + type);
        SshKeygen::generate(type, path);
        const QStringList fields = SshKeygen::typeAndKey(path + QStringLiteral(".pub"));
        const QByteArray blob = QByteArray::fromBase64(fields.value(1).toLatin1());
        QCOMPARE(KnownHosts::fingerprint(blob), SshKeygen::fingerprint(path + QStringLiteral(".pub")));
        QCOMPARE(KnownHosts::blobType(blob), blobType);
        QCOMPARE(fields.value(0), blobType);
    }

    // Port 22 leaves the address bare; another port gives "[address]:port". The brackets also keep
    // the colons of "::1" apart from the one before the port.
    void hostPattern_bracketsOtherPorts() {
        QCOMPARE(KnownHosts::hostPattern(QStringLiteral("127.0.0.5"), 22), QStringLiteral("127.0.0.5"));
        QCOMPARE(KnownHosts::hostPattern(QStringLiteral("127.0.0.5"), 2222), QStringLiteral("[127.0.0.5]:2222"));
        QCOMPARE(KnownHosts::hostPattern(QStringLiteral("::1"), 2222), QStringLiteral("[::1]:2222"));
    }

    void recordedKey_findsOnlyLinesNamingTheHost_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("found");
        const QByteArray key = " ssh-ed25519 " + m_oldKey + '\n';
        // Another host on the same port, holding the new key. It comes first in two rows, so a
        // lookup that took the first line would return the wrong blob.
        const QByteArray other = "[127.0.0.9]:2222 ssh-ed25519 " + m_newKey + '\n';
        QTest::newRow("port 22, plain name") << QByteArray(other + "127.0.0.5" + key) << 22 << true;
        QTest::newRow("other port, bracketed") << QByteArray(other + "[127.0.0.5]:2222" + key) << 2222 << true;
        QTest::newRow("one of several names") << QByteArray("127.0.0.8,[127.0.0.5]:2222" + key) << 2222 << true;
        QTest::newRow("leading blanks") << QByteArray("  \t[127.0.0.5]:2222" + key) << 2222 << true;
        QTest::newRow("port 22 is not port 2222") << QByteArray("127.0.0.5" + key) << 2222 << false;
        QTest::newRow("port 2222 is not port 22") << QByteArray("[127.0.0.5]:2222" + key) << 22 << false;
        QTest::newRow("a longer address") << QByteArray("[127.0.0.55]:2222" + key) << 2222 << false;
        QTest::newRow("comment") << QByteArray("#[127.0.0.5]:2222" + key) << 2222 << false;
        QTest::newRow("revoked marker") << QByteArray("@revoked [127.0.0.5]:2222" + key) << 2222 << false;
        QTest::newRow("wildcard") << QByteArray("[127.0.0.*]:2222" + key) << 2222 << false;
        QTest::newRow("no file") << QByteArray() << 2222 << false;
    }
    void recordedKey_findsOnlyLinesNamingTheHost() {
        QFETCH(QByteArray, content);
        QFETCH(int, port);
        QFETCH(bool, found);
        // Empty content means that no file is written at all, and the lookup must then report no
        // key.
        if (!content.isEmpty())
            QVERIFY(writeTextFile(file(), content));
        const auto recorded = KnownHosts(file()).recordedKey(QStringLiteral("127.0.0.5"), port);
        QCOMPARE(recorded.has_value(), found);
        if (found) {
            QCOMPARE(recorded->type, QStringLiteral("ssh-ed25519"));
            QCOMPARE(recorded->blob, QByteArray::fromBase64(m_oldKey));
        }
    }

    void recordedKey_readsHashedNames() {
        QVERIFY(writeTextFile(file(), "[127.0.0.5]:2222 ssh-ed25519 " + m_oldKey + "\n127.0.0.7 ssh-ed25519 " +
                                          m_newKey + '\n'));
        // Replaces the host names in the file with salted hashes, so a lookup has to hash its own
        // pattern to find a match.
        SshKeygen::run({QStringLiteral("-H"), QStringLiteral("-f"), file()});
        QVERIFY(readTextFile(file()).startsWith("|1|"));
        const KnownHosts hosts(file());
        QCOMPARE(hosts.recordedKey(QStringLiteral("127.0.0.5"), 2222)->blob, QByteArray::fromBase64(m_oldKey));
        QCOMPARE(hosts.recordedKey(QStringLiteral("127.0.0.7"), 22)->blob, QByteArray::fromBase64(m_newKey));
        // The port is part of the hashed name: the entry made for port 2222 must not answer for
        // port 22.
        QVERIFY(!hosts.recordedKey(QStringLiteral("127.0.0.5"), 22));
    }

    void replaceKey_changesOnlyThatHostsLines_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray oldLine = "[127.0.0.5]:2222 ssh-ed25519 " + m_oldKey;
        const QByteArray newLine = "[127.0.0.5]:2222 ssh-ed25519 " + m_newKey;
        // Near misses that must survive: another address on port 2222, and the same address on
        // port 22, both with the old key. Matching by key alone or by address alone would alter
        // them.
        const QByteArray others = "# kept as it is\n[127.0.0.9]:2222 ssh-ed25519 " + m_oldKey +
                                  "  a comment\n127.0.0.5 ssh-ed25519 " + m_oldKey + "\n\n";
        QTest::newRow("in the middle") << QByteArray(others + oldLine + "\n[127.0.0.8]:22 x y\n")
                                       << QByteArray(others + newLine + "\n[127.0.0.8]:22 x y\n");
        // The new line takes the place of the first match and the later match is dropped, although
        // its key is of another type.
        QTest::newRow("several lines, first place kept")
            << QByteArray(oldLine + '\n' + others + "[127.0.0.5]:2222 ssh-rsa AAAA\n")
            << QByteArray(newLine + '\n' + others);
        QTest::newRow("last line without line break")
            << QByteArray(others + oldLine) << QByteArray(others + newLine + '\n');
        QTest::newRow("other names of the line keep their key")
            << QByteArray(others + "127.0.0.8,[127.0.0.5]:2222 ssh-ed25519 " + m_oldKey + '\n')
            << QByteArray(others + newLine + "\n127.0.0.8 ssh-ed25519 " + m_oldKey + '\n');
        QTest::newRow("no line yet") << others << QByteArray(others + newLine + '\n');
        QTest::newRow("no line yet, no final line break")
            << QByteArray("# kept") << QByteArray("# kept\n" + newLine + '\n');
        QTest::newRow("markers and wildcards stay")
            << QByteArray("@revoked " + oldLine + "\n[127.0.0.*]:2222 ssh-ed25519 " + m_oldKey + '\n' + oldLine + '\n')
            << QByteArray("@revoked " + oldLine + "\n[127.0.0.*]:2222 ssh-ed25519 " + m_oldKey + '\n' + newLine + '\n');
    }
    void replaceKey_changesOnlyThatHostsLines() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QVERIFY(writeTextFile(file(), before));
        // Group read is set on purpose, so that a rewrite which loses the file's permissions shows
        // up.
        const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(file(), mode));
        KnownHosts(file()).replaceKey(QStringLiteral("127.0.0.5"), 2222, key(m_newKey));
        QCOMPARE(readTextFile(file()), after);
        // Qt also reports the current user's rights as ReadUser and WriteUser; they are masked out
        // because mode names only owner and group.
        QCOMPARE(QFile::permissions(file()) & ~(QFile::ReadUser | QFile::WriteUser), mode);
    }

    void replaceKey_createsAMissingFile() {
        KnownHosts(file()).replaceKey(QStringLiteral("127.0.0.5"), 22, key(m_newKey));
        QCOMPARE(readTextFile(file()), QByteArray("127.0.0.5 ssh-ed25519 " + m_newKey + '\n'));
    }

    // Two kinds of bad key are refused before the file changes: an ed25519 blob labelled ssh-rsa,
    // and an empty blob.
    void replaceKey_ofADamagedKey_leavesTheFileAlone() {
        const QByteArray before = "[127.0.0.5]:2222 ssh-ed25519 " + m_oldKey + '\n';
        QVERIFY(writeTextFile(file(), before));
        QVERIFY_THROWS_EXCEPTION(
            VelkoraError, KnownHosts(file()).replaceKey(QStringLiteral("127.0.0.5"), 2222,
                                                        {QStringLiteral("ssh-rsa"), QByteArray::fromBase64(m_newKey)}));
        QVERIFY_THROWS_EXCEPTION(VelkoraError, KnownHosts(file()).replaceKey(QStringLiteral("127.0.0.5"), 2222,
                                                                             {QStringLiteral("ssh-ed25519"), {}}));
        QCOMPARE(readTextFile(file()), before);
    }

    void trustOfferedKey_writesTheCapturedKey() {
        QVERIFY(writeTextFile(file(), "[127.0.0.5]:2222 ssh-ed25519 " + m_oldKey + '\n'));
        HostKeyChange change;
        change.address = QStringLiteral("127.0.0.5");
        change.port = 2222;
        change.offeredKeyType = QStringLiteral("ssh-ed25519");
        change.offeredKeyBase64 = QString::fromLatin1(m_newKey);
        change.knownHostsPath = file();
        awaitTask(KnownHosts::trustOfferedKey(change));
        QCOMPARE(readTextFile(file()), QByteArray("[127.0.0.5]:2222 ssh-ed25519 " + m_newKey + '\n'));

        // The folder doesn't exist, so the write fails, and the error must reach the caller
        // through the awaited task.
        change.knownHostsPath = m_dir.filePath(QStringLiteral("no-such-folder/known_hosts"));
        QVERIFY_THROWS_EXCEPTION(VelkoraError, awaitTask(KnownHosts::trustOfferedKey(change)));
    }
};

VELKORA_TEST_MAIN(TestKnownHosts, QCoreApplication)
#include "tst_KnownHosts.moc"
