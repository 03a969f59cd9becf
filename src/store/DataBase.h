#pragma once

#include "PreferencesStore.h"
#include "SecretStore.h"
#include "StoredJson.h"

#include <QCoroTask>
#include <QObject>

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

    // A store over preferences.json in `directory`; the application uses instance().
    explicit DataBase(const QString &directory, QObject *parent = nullptr);

    // The one store of the process, over $XDG_CONFIG_HOME/Velkora.
    static DataBase &instance();

    // Opens the preferences (throws VelkoraError when they cannot be read or are in use) and moves
    // passwords still kept in record texts into the secret store. Repeated calls change nothing.
    QCoro::Task<> init();

    // Each record as stored, plus `password` from the secret store (else the record's own, else "").
    QCoro::Task<QList<Json>> getServerList();
    QCoro::Task<> updateServerList(QString address, QString port, QString userName, QString password);
    QCoro::Task<> updateServiceList(QStringList addresses, QString serviceName);
    QCoro::Task<> deleteServer(QString address);
    QCoro::Task<> deleteServiceFromServer(QString address, QString serviceName);
    QCoro::Task<> saveOrUpdateServersData(QList<Json> entries);
    QCoro::Task<QList<Json>> fetchData();
    QCoro::Task<> clearDatabase();

    PreferencesStore &prefs() { return m_prefs; }

signals:
    // A change could not be saved to disk; it stays in memory for this run.
    void persistenceFailed(const QString &message);

private:
    QList<Json> storedServers() const;
    void storeServers(const QList<Json> &records);
    QCoro::Task<> movePasswordsOutOfRecords();
    QCoro::Task<QString> passwordFor(const Json &record) const;

    PreferencesStore m_prefs;
    SecretStore m_secrets;
    bool m_initialised = false;
};
