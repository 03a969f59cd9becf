#include "store/DataBase.h"

#include "store/MuteCodec.h"
#include "store/PreferencesStore.h"
#include "store/RecordCodec.h"
#include "store/StoredJson.h"
#include "store/StoredRecords.h"
#include "store/StoredSnapshot.h"
#include "store/VelkoraError.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <functional>

using StoredJson::encode;
using StoredJson::stringField;
using StoredJson::toUtf8;

namespace {

const QString kRecordWhat = Texts::tr("Stored server record");
const QString kSnapshotWhat = Texts::tr("The stored status snapshot");

qsizetype indexOfAddress(const QList<Json> &records, const QString &address) {
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (stringField(records.at(i), "ipAddress") == address)
            return i;
    }
    return -1;
}

// One record that cannot be decoded fails the whole read, unlike decodableServers() below; a list
// never stored counts as empty.
QList<Json> storedServers(const PreferencesStore &prefs) {
    return StoredJson::decodeObjects(prefs.stringList(DataBase::appServersList).value_or(QStringList()), kRecordWhat);
}

// The records that can be decoded; the others are passed over.
QList<Json> decodableServers(const PreferencesStore &prefs) {
    QList<Json> records;
    for (const QString &text : prefs.stringList(DataBase::appServersList).value_or(QStringList())) {
        try {
            records.append(StoredJson::decodeObject(text, kRecordWhat));
        } catch (const VelkoraError &) {
        }
    }
    return records;
}

// A stored record's login data as the add-server form gives it; without a login method, the stored one
// stays as it is. A password the record itself still holds goes once the keyring holds the new one.
void setLoginData(Json &record, const QString &port, const QString &userName, const std::optional<LoginMethod> &login,
                  const std::optional<QString> &name, bool passwordInKeyring = true) {
    record["port"] = toUtf8(port);
    record["userName"] = toUtf8(userName);
    if (passwordInKeyring)
        record.erase("password");
    if (login)
        RecordCodec::setLogin(record, *login);
    if (name)
        RecordCodec::setName(record, *name);
}

void storeServers(PreferencesStore &prefs, const QList<Json> &records) {
    QStringList texts;
    texts.reserve(records.size());
    for (const Json &record : records)
        texts.append(encode(record));
    prefs.setStringList(DataBase::appServersList, texts);
}

// Changes the stored records of these addresses in their places, each as `change` says (true: it changed).
void changeRecords(PreferencesStore &prefs, const QStringList &addresses,
                   const std::function<bool(Json &record)> &change) {
    const QStringList texts = prefs.stringList(DataBase::appServersList).value_or(QStringList());
    const QList<Json> records = StoredJson::decodeObjects(texts, kRecordWhat);
    QStringList updated = texts;
    bool changed = false;
    for (const QString &address : addresses) {
        const qsizetype found = indexOfAddress(records, address);
        if (found < 0)
            continue;
        Json record = StoredJson::decodeObject(updated.at(found), kRecordWhat);
        if (change(record)) {
            updated[found] = encode(record);
            changed = true;
        }
    }
    if (changed)
        prefs.setStringList(DataBase::appServersList, updated);
}

} // namespace

// The preferences are not opened until init(). The two secret stores have separate names, one
// keyed by server address and the other by key file path.
DataBase::DataBase(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_prefs(std::make_unique<PreferencesStore>(directory))
    , m_secrets(QStringLiteral("Velkora"))
    , m_passphrases(QStringLiteral("Velkora SSH key passphrase"), SecretStore::Holds::KeyPassphrases) {
    connect(m_prefs.get(), &PreferencesStore::writeFailed, this, &DataBase::persistenceFailed);
}

// Defined where PreferencesStore is a complete type, which std::unique_ptr needs to delete it.
DataBase::~DataBase() = default;

QString DataBase::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Velkora");
}

QCoro::Task<> DataBase::init() {
    if (m_initialised)
        co_return;
    m_prefs->open();
    m_initialised = true;
    co_await movePasswordsOutOfRecords();
    // Read before the first window asks for them, so that its first turn on the UI thread is shorter.
    storedRecords();
}

// Walks the stored texts by index and rewrites only the records whose password has moved; the
// others keep their exact text. After the first keyring failure the rest are only listed: with
// servers A, B and C and a failure at B, A is moved, B and C keep their passwords, and the message
// names both with B's reason.
QCoro::Task<> DataBase::movePasswordsOutOfRecords() {
    const QStringList texts = m_prefs->stringList(appServersList).value_or(QStringList());
    QStringList migrated = texts;
    bool changed = false;
    QStringList kept;
    QString reason;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Json record;
        try {
            record = StoredJson::decodeObject(texts.at(i), kRecordWhat);
        } catch (const VelkoraError &) {
            continue; // a broken record is reported where it is read, and left as it is
        }
        const auto address = stringField(record, "ipAddress");
        const auto password = stringField(record, "password");
        if (!address || !password)
            continue;
        if (!reason.isEmpty()) {
            kept.append(*address); // the keyring failed already; asking again would wait again
            continue;
        }
        try {
            // A password already in the keyring wins over the record's. It may come from a run
            // that ended before the list was written, and then only the record is left to correct.
            if (!co_await m_secrets.readPassword(*address))
                co_await m_secrets.writePassword(*address, *password);
        } catch (const VelkoraError &failure) {
            // The record keeps its password until the secret store takes it; the operator is told.
            kept.append(*address);
            reason = failure.message();
            continue;
        }
        record.erase("password");
        migrated[i] = encode(record);
        changed = true;
    }
    if (!kept.isEmpty())
        m_passwordMigrationProblem =
            Texts::tr("The passwords of %1 are still in %2, since the keyring did not take them: %3")
                .arg(kept.join(QStringLiteral(", ")), m_prefs->filePath(), reason);
    // Nothing else runs before start-up has finished init, so the list is still the one read above.
    if (changed)
        m_prefs->setStringList(appServersList, migrated);
}

const StoredRecords &DataBase::storedRecords() const {
    QStringList texts = m_prefs->stringList(appServersList).value_or(QStringList());
    if (!m_records || !m_records->holds(texts))
        m_records = std::make_unique<StoredRecords>(std::move(texts), kRecordWhat);
    return *m_records;
}

QHash<QString, QString> DataBase::serverNames() const {
    QHash<QString, QString> names;
    for (const StoredRecords::Entry &entry : storedRecords().entries()) {
        if (!entry.undecodable && !entry.malformed && !entry.record.name.isEmpty())
            names.insert(entry.record.address, entry.record.name);
    }
    return names;
}

QHash<QString, QStringList> DataBase::serverGroups() const {
    QHash<QString, QStringList> groups;
    for (const StoredRecords::Entry &entry : storedRecords().entries()) {
        if (!entry.undecodable && !entry.malformed && !entry.record.groups.isEmpty())
            groups.insert(entry.record.address, entry.record.groups);
    }
    return groups;
}

StoredServers DataBase::storedLogins() const {
    const QList<StoredRecords::Entry> &entries = storedRecords().entries();
    // A text that is no JSON object fails the whole read, as a record that cannot be read ends it.
    for (const StoredRecords::Entry &entry : entries) {
        if (entry.undecodable)
            throw *entry.undecodable;
    }
    StoredServers stored;
    stored.servers.reserve(entries.size());
    for (const StoredRecords::Entry &entry : entries) {
        if (entry.malformed) {
            stored.malformed = entry.malformed;
            break;
        }
        stored.servers.append({entry.record, entry.password, std::nullopt});
    }
    return stored;
}

// One reader serves a whole batch and remembers the first keyring failure, so later logins get the
// same error without another wait. The failure is returned in passwordError, not thrown, so the
// caller still gets the record.
QCoro::Task<ServerLogin> DataBase::PasswordReader::withPassword(ServerLogin login) {
    if (!m_failure) {
        try {
            const std::optional<QString> stored = co_await m_store.m_secrets.readPassword(login.record.address);
            if (stored)
                login.password = *stored;
            co_return login;
        } catch (const VelkoraError &failure) {
            // Another call on the same reader may have failed during this wait; the first failure
            // is kept.
            if (!m_failure)
                m_failure = VelkoraError(failure.message(), FailureKind::Keyring);
        }
    }
    login.passwordError = m_failure;
    login.password.clear(); // never the record's password in place of the keyring's answer
    co_return login;
}

QCoro::Task<StoredServers> DataBase::getServerList() {
    StoredServers stored = storedLogins();
    PasswordReader reader(*this);
    for (ServerLogin &login : stored.servers) {
        ServerLogin withPassword = co_await reader.withPassword(std::move(login));
        login = std::move(withPassword);
    }
    co_return stored;
}

// Searches from the end, so the last of several records with the address is used. An unknown
// address throws, while a keyring failure comes back inside the login. The address is taken by
// value because a reference parameter of a coroutine may dangle after a wait.
QCoro::Task<ServerLogin> DataBase::serverLogin(QString address) {
    const QList<Json> records = storedServers(*m_prefs);
    const auto found = std::find_if(records.rbegin(), records.rend(),
                                    [&](const Json &record) { return stringField(record, "ipAddress") == address; });
    if (found == records.rend())
        throw VelkoraError(Texts::tr("No server with the address %1 is configured.").arg(address));
    ServerLogin login;
    login.record = RecordCodec::serverRecord(*found);
    login.password = stringField(*found, "password").value_or(QString());
    PasswordReader reader(*this);
    ServerLogin withPassword = co_await reader.withPassword(std::move(login));
    co_return withPassword;
}

// Asks no keyring and is all or nothing: a malformed record throws, where storedLogins() would
// return the servers before it.
QCoro::Task<QList<ServerRecord>> DataBase::serverRecords() {
    QList<ServerRecord> servers;
    for (const Json &record : storedServers(*m_prefs))
        servers.append(RecordCodec::serverRecord(record));
    co_return servers;
}

QCoro::Task<> DataBase::updateServerList(QString address, QString port, QString userName, QString password) {
    co_await storeServer(std::move(address), std::move(port), std::move(userName), std::move(password), std::nullopt,
                         std::nullopt);
}

QCoro::Task<> DataBase::updateServer(QString address, QString port, QString userName, QString password,
                                     LoginMethod login, QString name) {
    if (login.kind == LoginMethod::Kind::KeyFile && !QDir::isAbsolutePath(login.keyFile))
        throw VelkoraError(Texts::tr("The key file \"%1\" is not an absolute path.").arg(login.keyFile));
    co_await storeServer(std::move(address), std::move(port), std::move(userName), std::move(password), login,
                         std::move(name));
}

// Without a login method, a stored one stays as it is.
QCoro::Task<> DataBase::storeServer(QString address, QString port, QString userName, QString password,
                                    std::optional<LoginMethod> login, std::optional<QString> name) {
    storedServers(*m_prefs); // a list that cannot be read fails the operation before anything is written
    co_await m_secrets.writePassword(address, password);

    // Read again after the wait: other operations may have changed the list meanwhile.
    const QStringList texts = m_prefs->stringList(appServersList).value_or(QStringList());
    QStringList updated = texts;
    const qsizetype found = indexOfAddress(StoredJson::decodeObjects(texts, kRecordWhat), address);
    if (found < 0) {
        Json record = Json::object();
        record["ipAddress"] = toUtf8(address);
        record["port"] = toUtf8(port);
        record["userName"] = toUtf8(userName);
        record["services"] = Json::array();
        if (login)
            RecordCodec::setLogin(record, *login);
        if (name)
            RecordCodec::setName(record, *name);
        updated.append(encode(record));
    } else {
        Json record = StoredJson::decodeObject(texts.at(found), kRecordWhat);
        setLoginData(record, port, userName, login, name);
        updated[found] = encode(record);
    }
    m_prefs->setStringList(appServersList, updated);
}

QCoro::Task<> DataBase::editServer(QString address, ServerRecord edited, std::optional<QString> password) {
    if (edited.login.kind == LoginMethod::Kind::KeyFile && !QDir::isAbsolutePath(edited.login.keyFile))
        throw VelkoraError(Texts::tr("The key file \"%1\" is not an absolute path.").arg(edited.login.keyFile));
    const bool moves = edited.address != address;
    const auto requireEditable = [&](const QList<Json> &records) {
        if (indexOfAddress(records, address) < 0)
            throw VelkoraError(Texts::tr("No server with the address %1 is configured.").arg(address));
        if (moves && indexOfAddress(records, edited.address) >= 0)
            throw VelkoraError(Texts::tr("A server with the address %1 is already stored.").arg(edited.address));
    };
    const QList<Json> before = storedServers(*m_prefs);
    requireEditable(before);
    const bool passwordGiven = password.has_value();
    if (moves && !password) {
        // The keyring's entry moves; a record that still holds its own password takes that along.
        const std::optional<QString> kept = co_await m_secrets.readPassword(address);
        password =
            kept.value_or(stringField(before.at(indexOfAddress(before, address)), "password").value_or(QString()));
    }
    if (password)
        co_await m_secrets.writePassword(edited.address, *password);

    // Read again after the waits: other operations may have changed the list meanwhile.
    QStringList texts = m_prefs->stringList(appServersList).value_or(QStringList());
    const QList<Json> records = StoredJson::decodeObjects(texts, kRecordWhat);
    requireEditable(records);
    const qsizetype found = indexOfAddress(records, address);
    Json record = records.at(found);
    record["ipAddress"] = toUtf8(edited.address);
    setLoginData(record, edited.port, edited.userName, edited.login, edited.name, passwordGiven || moves);
    RecordCodec::setJumpHost(record, edited.jumpHost);
    RecordCodec::setGroups(record, edited.groups);
    texts[found] = encode(record);
    // The servers reached through it follow it to its new address.
    for (qsizetype i = 0; moves && i < records.size(); ++i) {
        Json behind = records.at(i);
        if (i != found && stringField(behind, "jumpHost") == address &&
            RecordCodec::setJumpHost(behind, edited.address))
            texts[i] = encode(behind);
    }
    m_prefs->setStringList(appServersList, texts);
    if (!moves)
        co_return;
    ++m_generation;
    try {
        co_await m_secrets.deletePassword(address);
    } catch (const VelkoraError &failure) {
        emit persistenceFailed(Texts::tr("The server %1 is now %2, but the password of %1 is still in the keyring. %3")
                                   .arg(address, edited.address, failure.message()));
    }
}

void DataBase::setJumpHost(const QString &address, const QString &jumpHost) {
    changeRecords(*m_prefs, {address},
                  [&jumpHost](Json &record) { return RecordCodec::setJumpHost(record, jumpHost); });
}

void DataBase::setGroups(const QString &address, const QStringList &groups) {
    changeRecords(*m_prefs, {address}, [&groups](Json &record) { return RecordCodec::setGroups(record, groups); });
}

void DataBase::addToGroup(const QStringList &addresses, const QString &group) {
    changeRecords(*m_prefs, addresses, [&group](Json &record) {
        QStringList groups = RecordCodec::serverRecord(record).groups;
        groups.append(group);
        return RecordCodec::setGroups(record, groups);
    });
}

// Adds one service to several servers, all or none. Addresses that are not stored are passed over,
// and a server that has the name already keeps its text. An address given twice is chosen twice,
// but the second turn finds the name and adds nothing.
QCoro::Task<> DataBase::updateServiceList(QStringList addresses, QString serviceName) {
    const QStringList texts = m_prefs->stringList(appServersList).value_or(QStringList());
    QList<Json> records = StoredJson::decodeObjects(texts, kRecordWhat);
    QStringList updated = texts;
    const std::string name = toUtf8(serviceName);
    // Check every chosen record first, so that a broken one fails the call before anything is written.
    QList<qsizetype> chosen;
    for (const QString &address : addresses) {
        const qsizetype found = indexOfAddress(records, address);
        if (found < 0)
            continue;
        if (!records.at(found).contains("services") || !records.at(found)["services"].is_array())
            throw VelkoraError(Texts::tr("The stored server %1 has no list of services.").arg(address));
        chosen.append(found);
    }
    for (const qsizetype index : chosen) {
        Json &services = records[index]["services"];
        if (std::find(services.begin(), services.end(), Json(name)) != services.end())
            continue;
        services.push_back(name);
        updated[index] = encode(records.at(index));
    }
    m_prefs->setStringList(appServersList, updated);
    co_return;
}

QCoro::Task<> DataBase::deleteServer(QString address) {
    QList<Json> records = storedServers(*m_prefs);
    const qsizetype found = indexOfAddress(records, address);
    if (found < 0)
        co_return;
    const QStringList keyFiles = RecordCodec::keyFiles({records.at(found)});
    records.removeAt(found);
    for (Json &record : records)
        if (stringField(record, "jumpHost") == address)
            RecordCodec::setJumpHost(record, {});
    storeServers(*m_prefs, records);
    ++m_generation;
    emit serverDeleted(address);
    try {
        co_await m_secrets.deletePassword(address);
    } catch (const VelkoraError &failure) {
        emit persistenceFailed(Texts::tr("The server %1 was deleted, but its password is still in the keyring. %2")
                                   .arg(address, failure.message()));
    }
    // A key file's passphrase goes with the last server that uses the file; the list is read again after
    // the wait, since a server added meanwhile may use it.
    for (const QString &keyFile : keyFiles) {
        if (RecordCodec::keyFiles(decodableServers(*m_prefs)).contains(keyFile))
            continue;
        try {
            co_await m_passphrases.deletePassword(keyFile);
        } catch (const VelkoraError &failure) {
            emit persistenceFailed(
                Texts::tr(
                    "The server %1 was deleted, but the passphrase of its key file %2 is still in the keyring. %3")
                    .arg(address, keyFile, failure.message()));
        }
    }
}

// An unknown server, a missing service list or a name not in it is no error. Only the first
// occurrence of the name goes.
QCoro::Task<> DataBase::deleteServiceFromServer(QString address, QString serviceName) {
    QList<Json> records = storedServers(*m_prefs);
    const qsizetype found = indexOfAddress(records, address);
    if (found < 0)
        co_return;
    Json &record = records[found];
    if (record.contains("services") && record["services"].is_array()) {
        Json &services = record["services"];
        const auto name = std::find(services.begin(), services.end(), Json(toUtf8(serviceName)));
        if (name != services.end())
            services.erase(name);
    }
    storeServers(*m_prefs, records);
    co_return;
}

StoredSnapshot &DataBase::storedSnapshot() {
    const std::optional<QString> stored = m_prefs->string(serversData);
    if (m_snapshot && m_snapshot->holds(stored))
        return *m_snapshot;
    try {
        m_snapshot = std::make_unique<StoredSnapshot>(StoredSnapshot::read(stored, kSnapshotWhat));
    } catch (const VelkoraError &failure) {
        m_snapshot = std::make_unique<StoredSnapshot>(StoredSnapshot::read(std::nullopt, kSnapshotWhat));
        emit snapshotReplaced(
            Texts::tr("The results of the last survey could not be read (%1); this survey replaces them.")
                .arg(failure.message()));
    }
    return *m_snapshot;
}

QList<ServerStatus> DataBase::storeSnapshot(const StoredSnapshot &snapshot) {
    m_prefs->setString(serversData, snapshot.text());
    return snapshot.entries();
}

QCoro::Task<QList<ServerStatus>> DataBase::saveOrUpdateServersData(QList<ServerStatus> entries) {
    StoredSnapshot &snapshot = storedSnapshot();
    snapshot.merge(entries);
    co_return storeSnapshot(snapshot);
}

QCoro::Task<QList<ServerStatus>> DataBase::updateServerStatus(ServerStatus entry) {
    StoredSnapshot &snapshot = storedSnapshot();
    snapshot.replace(entry);
    co_return storeSnapshot(snapshot);
}

QCoro::Task<QList<ServerStatus>> DataBase::fetchData() {
    // Unlike a merge, a read of a snapshot that cannot be read fails.
    const std::optional<QString> stored = m_prefs->string(serversData);
    if (!m_snapshot || !m_snapshot->holds(stored))
        m_snapshot = std::make_unique<StoredSnapshot>(StoredSnapshot::read(stored, kSnapshotWhat));
    co_return m_snapshot->entries();
}

QCoro::Task<> DataBase::clearDatabase() {
    // Records that cannot be decoded still go: the wipe must work on a broken list too.
    const QList<Json> records = decodableServers(*m_prefs);
    // Collected before the clear, since the records are what tells which keyring entries to
    // delete.
    QStringList addresses;
    for (const Json &record : records) {
        if (auto address = stringField(record, "ipAddress"))
            addresses.append(*address);
    }
    const QStringList keyFiles = RecordCodec::keyFiles(records);
    // Empty the preferences before the first wait, so that every read started after this call sees
    // an empty store; the secret-store entries follow.
    m_prefs->clear();
    ++m_generation;
    emit wiped();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        try {
            co_await m_secrets.deletePassword(addresses.at(i));
        } catch (const VelkoraError &failure) {
            // The keyring failed; the others would fail the same way, each after its own wait.
            emit persistenceFailed(Texts::tr("All data was wiped, but the passwords of %1 are still in the keyring. %2")
                                       .arg(addresses.mid(i).join(QStringLiteral(", ")), failure.message()));
            reportPassphrasesLeft(keyFiles, failure);
            co_return;
        }
    }
    // As with the passwords, the first failure ends the loop: with four files and a failure at
    // index 1, mid(1) names three.
    for (qsizetype i = 0; i < keyFiles.size(); ++i) {
        try {
            co_await m_passphrases.deletePassword(keyFiles.at(i));
        } catch (const VelkoraError &failure) {
            reportPassphrasesLeft(keyFiles.mid(i), failure);
            co_return;
        }
    }
}

// Says nothing for an empty list, so clearDatabase() can call it after a failed password deletion
// without checking for key files.
void DataBase::reportPassphrasesLeft(const QStringList &keyFiles, const VelkoraError &failure) {
    if (!keyFiles.isEmpty())
        emit persistenceFailed(
            Texts::tr("All data was wiped, but the passphrases of the key files %1 are still in the keyring. %2")
                .arg(keyFiles.join(QStringLiteral(", ")), failure.message()));
}

QCoro::Task<std::optional<QString>> DataBase::keyPassphrase(QString keyFile) {
    co_return co_await m_passphrases.readPassword(std::move(keyFile));
}

// A failure is only told by signal, so the caller is not interrupted; keyPassphrase() and
// deleteKeyPassphrase() let it through instead.
QCoro::Task<> DataBase::keepKeyPassphrase(QString keyFile, QString passphrase) {
    try {
        co_await m_passphrases.writePassword(keyFile, std::move(passphrase));
    } catch (const VelkoraError &failure) {
        emit persistenceFailed(failure.message());
    }
}

QCoro::Task<> DataBase::deleteKeyPassphrase(QString keyFile) {
    co_await m_passphrases.deletePassword(std::move(keyFile));
}

// A value never stored is not equal to "on", so watching is off until it is switched on.
bool DataBase::watching() const {
    try {
        return m_prefs->string(watch) == QLatin1String("on");
    } catch (const VelkoraError &) {
        return false; // a list where a text belongs: not on
    }
}

void DataBase::setWatching(bool on) {
    m_prefs->setString(watch, on ? QStringLiteral("on") : QStringLiteral("off"));
}

IgnoreRules DataBase::ignoreRules() const {
    IgnoreRules rules = IgnoreRules::defaults();
    try {
        if (const auto patterns = m_prefs->stringList(ignoredUnits))
            rules.patterns = *patterns;
        rules.skipTransient = m_prefs->string(transientUnits) != QLatin1String("show");
    } catch (const VelkoraError &) {
        // A value of another kind than this version writes: the defaults stand for it.
    }
    rules.patterns.removeIf([](const QString &pattern) { return !IgnoreRules::isValidPattern(pattern); });
    return rules;
}

void DataBase::setIgnoreRules(const IgnoreRules &rules) {
    QStringList patterns = rules.patterns;
    patterns.removeIf([](const QString &pattern) { return !IgnoreRules::isValidPattern(pattern); });
    patterns.removeDuplicates();
    m_prefs->setStringList(ignoredUnits, patterns);
    m_prefs->setString(transientUnits, rules.skipTransient ? QStringLiteral("skip") : QStringLiteral("show"));
}

QList<Mute> DataBase::storedMutes() const {
    try {
        return MuteCodec::fromTexts(m_prefs->stringList(mutes).value_or(QStringList()));
    } catch (const VelkoraError &) {
        return {}; // a text where a list belongs: no mute can be read from it
    }
}

void DataBase::storeMutes(const QList<Mute> &muted) {
    if (muted.isEmpty())
        m_prefs->remove(mutes);
    else
        m_prefs->setStringList(mutes, MuteCodec::toTexts(muted));
}
