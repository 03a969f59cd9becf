#pragma once

#include "fleet/WhileAlive.h"
#include "remote/PassphraseRequest.h"
#include "remote/ServerErrorReport.h"
#include "remote/ServiceAction.h"
#include "remote/ServiceVerdicts.h"
#include "remote/StatusReadings.h"
#include "store/ServerStatus.h"
#include "store/VelkoraError.h"

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <optional>

class CheckServicesState;
class DataBase;
class FleetWatch;
struct ServiceChange;

// What the home list shows and does: the servers of the last survey that have services, as rows, with
// their services as child rows; why each server of the last surveys failed; which services work; and
// the last status text read of each. It runs the survey and the operations on single services, and
// says which row changed. Held in memory only: the survey stores the snapshot, nothing else is stored.
class ServiceListModel : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceListModel)

public:
    enum Role {
        ServerIpRole = Qt::UserRole + 1, // QString, on server and service rows
        ServerStateRole,                 // ServerState, on server rows
        FailureKindRole,                 // FailureKind, on server rows the last survey could not reach
        FailureTextRole,                 // QString, the same servers: the whole text of why
        ServiceNameRole,                 // QString, on service rows
        ServiceStateRole,                // ServiceState
        DetailRole,                      // QString: systemd's Active line, sudo's words, a broken rule
        WorkingRole,                     // bool: an operation runs, or the tile's icon ends its turn
        StatusTextRole,                  // QString: the whole text of the last status read, or empty
        LastChangedRole,                 // QDateTime: when the watch last saw the service change (its own record)
        DiscoveredRole,                  // bool: a failed unit of the server that is not among its services
        DiscoveryNoteRole,               // QString, on server rows: why its failed units were not all read
        ServerNameRole,                  // QString, on server and service rows: the server's display name, or empty
        BootStateRole,                   // BootState, on service rows whose last status read said it; else nothing
        WatchNoteRole,                   // QString, on server rows: why the watch does not watch it, or empty
        ServerGroupsRole,                // QStringList, on server and service rows: the server's groups
        // Last: the first role a model in front of this one may add of its own.
        FirstFreeRole,
    };

    // A service by its server's address and its name: how operations, the selection and a redrawn list
    // find it again.
    using ServiceKey = std::pair<QString, QString>;

    // A tile works for whole turns of its icon: at least one, and until the verdict, however long
    // systemd takes. Further operations on it are refused meanwhile.
    static constexpr std::chrono::milliseconds kTurn{2000};

    // With `fleet` keeping watch, the survey hands it the connections it has read, and the watch's news
    // changes the rows.
    explicit ServiceListModel(DataBase &store, FleetWatch *fleet = nullptr, QObject *parent = nullptr);
    ~ServiceListModel() override;

    // Who is asked for a locked key file's passphrase by the surveys and operations started from now on.
    // Without one, the servers of such a key fail with "passphrase needed".
    void setPassphraseAsker(PassphraseAsker asker) { m_passphraseAsker = std::move(asker); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<ServerStatus> &serversWithServices() const { return m_serversWithServices; }
    // Whether the last snapshot held any server, with services or without.
    bool hasServers() const { return m_hasServers; }
    bool isSurveying() const { return m_surveysRunning > 0; }
    QModelIndex serverIndex(const QString &serverIp) const;
    QModelIndex serviceIndex(const QString &serverIp, const QString &serviceName) const;
    std::optional<ServiceStatus> service(const QString &serverIp, const QString &serviceName) const;
    // The last status read of a service, in full; nothing when none was read of it since it was reached.
    std::optional<StatusReading> reading(const QString &serverIp, const QString &serviceName) const;
    bool isWorking(const QString &serverIp, const QString &serviceName) const;
    // The display name stored for the server, as of the last snapshot shown (before the first, as of the
    // model's making); empty when it has none.
    QString serverName(const QString &serverIp) const { return m_names.value(serverIp); }
    // The groups stored for the server, as of the last snapshot shown; none when it is in no group.
    QStringList serverGroups(const QString &serverIp) const { return m_groups.value(serverIp); }
    // Whether the server is in the group; the empty name stands for "in no group".
    bool inGroup(const QString &serverIp, const QString &group) const;
    // The groups of the shown servers, in alphabetical order (case aside).
    QStringList groupNames() const;

    // Surveys every stored server and shows the snapshot as stored then.
    QCoro::Task<> getServerListWithService();
    // Surveys one server again, as after its new host key was trusted, and shows the snapshot as stored
    // then. While the full survey runs, it waits for its end.
    QCoro::Task<> surveyServerAgain(QString address);
    // Reads the stored names and groups again, as after the operator filed servers under a group, and lays the
    // list out anew with them.
    void readNamesAgain();
    // Shows a status snapshot as the survey stores it (the list benchmark feeds it one).
    void showSnapshot(QList<ServerStatus> snapshot);

    // One remote operation on a shown service: a status read, or an action and the read after it. The verdict updates
    // the service and is given back, with the words that refused the action; an answer that says nothing known leaves
    // it as it was. Throws VelkoraError when it
    // failed, and when it is refused because the service works already. Gives an Unknown verdict when the model was
    // discarded meanwhile.
    QCoro::Task<ServiceVerdicts::ActionVerdict> work(QString serverIp, QString serviceName,
                                                     std::optional<ServiceAction> action);

    // Whether systemd says the unit can reload its configuration; false when the server cannot be asked.
    QCoro::Task<bool> canReload(QString serverIp, QString serviceName);
    // Has systemd on the server read every unit file again; gives systemctl's or sudo's words where they
    // refused it, else nothing. Throws VelkoraError when the server cannot be asked.
    QCoro::Task<QString> reloadUnits(QString serverIp);

    // A status read of a shown service beside the work on it, as a run that acted on it checks that the
    // unit stays up: the verdict updates the service and is given back, the tile turns no further and the
    // read is not refused while it works. Throws VelkoraError when it failed; gives an Unknown verdict
    // when the model was discarded meanwhile.
    QCoro::Task<ServiceVerdicts::Verdict> readAlongside(QString serverIp, QString serviceName);

    // A failed unit shown as not watched joins its server's stored services (the next survey reads it as
    // a watched unit); it shows as watched from now on. Throws VelkoraError when the store refuses.
    QCoro::Task<> watchUnit(QString serverIp, QString unitName);
    // Leaves the unit out of what is found on every server from now on (its name joins the ignore rules),
    // and out of the list at once.
    void ignoreUnit(const QString &unitName);

signals:
    void surveyingChanged(bool surveying);
    // A survey could not reach a server; `survey` tells the reports of one survey from the others'.
    void serverUnreachable(int survey, const ServerErrorReport &report);
    // A survey ended without a snapshot (a stored record that cannot be read).
    void surveyFailed(const QString &message);

private:
    // A fresh holder of the remote operations for one survey or operation, asking this list's asker.
    CheckServicesState newChecker() const;
    QCoro::Task<> survey(std::optional<QString> onlyServer);
    // The read or the action and the read after it, its verdict applied; nothing when the model was
    // discarded meanwhile.
    QCoro::Task<std::optional<::Outcome<ServiceVerdicts::ActionVerdict>>> ask(ServiceKey key,
                                                                              std::optional<ServiceAction> action);
    void setSurveysRunning(int count);
    void noteFailure(int survey, const ServerErrorReport &report);
    void forgetFailure(const QString &serverIp);
    void applyVerdict(const ServiceKey &key, const ServiceVerdicts::Verdict &verdict);
    void endWork(const ServiceKey &key);
    void serviceChanged(const ServiceKey &key, const QList<int> &roles);
    void serverChanged(const QString &serverIp, const QList<int> &roles);
    void serverReadingsChanged(const QString &serverIp);
    // The watch's news of the servers.
    void serverLost(const ServerErrorReport &report);
    void serverReached(const ServerStatus &status);
    void watchRead(const StatusReading &reading, const ServiceVerdicts::Verdict &verdict);
    void watchChanged(const ServiceChange &change);
    void watchFoundUnits(const QString &serverIp, const QList<ServiceStatus> &units);
    // Shows the servers changed in memory (their rows came or went), without a survey.
    void showAgain(QList<ServerStatus> servers);
    // Why each server of the last surveys failed, in a word.
    QHash<QString, FailureKind> failureKinds() const;
    // The whole row of a server and its services changed.
    void serverRowChanged(const QModelIndex &server);
    const ServiceStatus *find(const ServiceKey &key) const;

    DataBase &m_store;
    const QPointer<FleetWatch> m_fleet;
    // The stored display names by address, read again with each snapshot shown.
    QHash<QString, QString> m_names;
    // The stored groups by address, read with the names.
    QHash<QString, QStringList> m_groups;
    StatusReadings *m_readings;
    PassphraseAsker m_passphraseAsker;
    QList<ServerStatus> m_serversWithServices;
    // Each shown server's row, by address.
    QHash<QString, int> m_rowOfServer;
    bool m_hasServers = false;
    // Why each server of the last surveys failed, for its header; held in memory only.
    QHash<QString, ServerErrorReport> m_failures;
    // Services that work, by server address and name, with how long they have been working.
    QHash<ServiceKey, QElapsedTimer> m_working;
    int m_surveysRunning = 0;
    int m_lastSurvey = 0;
    bool m_fullSurveyRunning = false;
    QStringList m_waitingForFullSurvey;
};
