#pragma once

#include "store/IgnoreRules.h"
#include "store/Mute.h"
#include "store/SecretStore.h"
#include "store/ServerRecord.h"
#include "store/ServerStatus.h"
#include "store/VelkoraError.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <memory>

class PreferencesStore;
class StoredRecords;
class StoredSnapshot;

// The application's only persistence object: the configured servers and the last status snapshot
// in the preferences, the passwords in the secret store. Every operation does its read, change and
// write of the in-memory preferences in one step on the user-interface thread, so operations that
// callers start without waiting for each other never lose a change.
class DataBase : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataBase)

public:
    static constexpr const char *appServersList = "appServersList";
    static constexpr const char *serversData = "serversData";
    static constexpr const char *watch = "watch";
    static constexpr const char *ignoredUnits = "ignoredUnits";
    static constexpr const char *transientUnits = "transientUnits";
    static constexpr const char *mutes = "mutes";

    // A store over preferences.json in `directory`.
    explicit DataBase(const QString &directory, QObject *parent = nullptr);
    ~DataBase() override;
    // Where the application keeps its store: $XDG_CONFIG_HOME/Velkora.
    static QString defaultDirectory();

    // Opens the preferences (throws VelkoraError when they cannot be read or are in use) and moves
    // passwords still kept in record texts into the secret store. Repeated calls change nothing.
    QCoro::Task<> init();
    // Why passwords stayed in the preferences file at init (the keyring refused them), or empty.
    const QString &passwordMigrationProblem() const { return m_passwordMigrationProblem; }

    // Advanced by every wipe and server deletion. Work that started under an older generation (a
    // survey still running) must not write its results: they would bring back what was deleted.
    quint64 generation() const { return m_generation; }
    void setSecretTimeout(std::chrono::milliseconds timeout) {
        m_secrets.setTimeout(timeout);
        m_passphrases.setTimeout(timeout);
    }

    // Every server in stored order with its password from the secret store (else, when it has no entry,
    // the record's own, else ""), or why the secret store could not answer.
    QCoro::Task<StoredServers> getServerList();
    // The same without asking the secret store: each server with its record's own password, else "",
    // until a PasswordReader gives it the secret store's.
    StoredServers storedLogins() const;
    // The display name of each stored server that has one, by address; records that cannot be read give
    // none.
    QHash<QString, QString> serverNames() const;
    // The groups of each stored server that is in any, by address; records that cannot be read give none.
    QHash<QString, QStringList> serverGroups() const;

    // Gives servers their passwords from the secret store, several questions at once if asked so. Once
    // the secret store failed (missing, locked, silent), the servers asked after carry that failure
    // without asking it again: each further question could wait out the whole time limit.
    class PasswordReader {
    public:
        explicit PasswordReader(const DataBase &store)
            : m_store(store) {}
        QCoro::Task<ServerLogin> withPassword(ServerLogin login);

    private:
        const DataBase &m_store;
        std::optional<VelkoraError> m_failure;
    };
    // The one server with this address (should several match, the last one) and its password; throws
    // VelkoraError when none is configured or its record cannot be read.
    QCoro::Task<ServerLogin> serverLogin(QString address);
    // Every server in stored order, without asking the secret store.
    QCoro::Task<QList<ServerRecord>> serverRecords();
    // Adds a password server, or replaces the port, user name and password of the server with this address,
    // keeping its services, its place and its login method.
    QCoro::Task<> updateServerList(QString address, QString port, QString userName, QString password);
    // The same with the login method: a password login is stored as updateServerList stores it, without
    // "sshKey"; a key login stores "sshKey" after "services", and `password` in the keyring is then sudo's
    // (empty: sudo is asked for none). A display name is stored as "name" after them, an empty one takes a
    // stored name away. Throws VelkoraError, before anything is written, for a key file whose path is not
    // absolute.
    QCoro::Task<> updateServer(QString address, QString port, QString userName, QString password, LoginMethod login,
                               QString name = {});
    // Changes the stored server `address` in its place to `edited` (address, port, user name, login, name, jump
    // host and groups; its services are not taken from it), as updateServer does: the server keeps its services, its
    // place in the list and the stored snapshot. Without a password, the keyring's entry stays as it is. A new address
    // makes it another server to the surveys under way (the generation advances) and to the snapshot; its keyring entry
    // moves to the new address (replaced by a password given), and the servers reached through it name the new address.
    // Throws VelkoraError, before anything is written, when no server has `address`, another one has the new address,
    // or a key file's path is not absolute.
    QCoro::Task<> editServer(QString address, ServerRecord edited, std::optional<QString> password);
    // The stored server this one is reached through ("jumpHost", after the record's other keys), or with an
    // empty address none: reached directly. A record that already says so is left as it is.
    void setJumpHost(const QString &address, const QString &jumpHost);
    // The groups of the stored server ("groups", after the record's other keys; none takes the key away). A
    // record that already says so is left as it is.
    void setGroups(const QString &address, const QStringList &groups);
    // Files each stored server of `addresses` under `group` too, after its other groups.
    void addToGroup(const QStringList &addresses, const QString &group);
    QCoro::Task<> updateServiceList(QStringList addresses, QString serviceName);
    // The servers reached through it next connect directly from then on: their "jumpHost" goes.
    QCoro::Task<> deleteServer(QString address);
    QCoro::Task<> deleteServiceFromServer(QString address, QString serviceName);
    // Merges a survey's entries into the snapshot (an entry replaces the stored one of its address, the
    // stored entries of servers it did not survey go) and gives the snapshot as stored then. A stored
    // snapshot that cannot be read is replaced: it is only the last survey's result.
    QCoro::Task<QList<ServerStatus>> saveOrUpdateServersData(QList<ServerStatus> entries);
    // Replaces the stored entry of one server, or adds it, and keeps every other entry as it is; gives
    // the snapshot as stored then.
    QCoro::Task<QList<ServerStatus>> updateServerStatus(ServerStatus entry);
    QCoro::Task<QList<ServerStatus>> fetchData();
    QCoro::Task<> clearDatabase();

    // Whether the operator keeps watch on the servers, stored as "on" or "off" under "watch" once it was
    // set; absent (and any other text) reads as off.
    bool watching() const;
    void setWatching(bool on);

    // Which failed units found on the servers the list leaves out: the operator's patterns under
    // "ignoredUnits" once set (else IgnoreRules::defaults), and "transientUnits" "show" or "skip" once set
    // (absent: skipped). Patterns that break IgnoreRules::isValidPattern are not kept.
    IgnoreRules ignoreRules() const;
    void setIgnoreRules(const IgnoreRules &rules);

    // The operator's mutes under "mutes" (absent: none), in the order they were set; an entry that cannot be
    // read is passed over. Storing an empty list takes the key away, so that a file that never had a mute
    // stays as it was.
    QList<Mute> storedMutes() const;
    void storeMutes(const QList<Mute> &mutes);

    // The passphrase kept for a private key file: one keyring entry per file, whichever servers use it
    // (service "Velkora SSH key passphrase", key = the file's path), never a server's password entry.
    // Nothing when none is kept; throws VelkoraError when the keyring cannot answer.
    QCoro::Task<std::optional<QString>> keyPassphrase(QString keyFile);
    // Keeps a passphrase that unlocked the key file. A keyring that does not take it is told through
    // persistenceFailed: the key works for now, and its passphrase is asked for again next time.
    QCoro::Task<> keepKeyPassphrase(QString keyFile, QString passphrase);
    // A missing entry counts as deleted; throws VelkoraError when the keyring refused or did not answer.
    QCoro::Task<> deleteKeyPassphrase(QString keyFile);

signals:
    // A change could not be saved to disk; it stays in memory for this run.
    void persistenceFailed(const QString &message);
    // The stored snapshot could not be read and was replaced by a new survey's result.
    void snapshotReplaced(const QString &message);
    // Everything stored was removed (clearDatabase): the watch's "on" went with it.
    void wiped();
    // A server's record was deleted (deleteServer); what is kept of it elsewhere can go too.
    void serverDeleted(const QString &address);

private:
    QCoro::Task<> storeServer(QString address, QString port, QString userName, QString password,
                              std::optional<LoginMethod> login, std::optional<QString> name);
    QCoro::Task<> movePasswordsOutOfRecords();

    // The keyring failed at a wipe: these passphrases are still in it (the keyring is not asked again).
    void reportPassphrasesLeft(const QStringList &keyFiles, const VelkoraError &failure);
    // The snapshot as stored now, read again only when the preferences hold another text than it last
    // wrote or read; one that cannot be read is told (snapshotReplaced) and taken as empty.
    StoredSnapshot &storedSnapshot();
    // The records as stored now, read again only when the stored texts changed.
    const StoredRecords &storedRecords() const;
    QList<ServerStatus> storeSnapshot(const StoredSnapshot &snapshot);

    // Tests read and plant stored texts through it.
    friend struct DataBaseTestAccess;

    std::unique_ptr<PreferencesStore> m_prefs;
    std::unique_ptr<StoredSnapshot> m_snapshot;
    mutable std::unique_ptr<StoredRecords> m_records;
    SecretStore m_secrets;
    SecretStore m_passphrases;
    bool m_initialised = false;
    quint64 m_generation = 0;
    QString m_passwordMigrationProblem;
};
