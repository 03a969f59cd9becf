#pragma once

#include "remote/HostKeyChange.h"
#include "remote/ServerErrorOpener.h"
#include "remote/ServiceVerdicts.h"
#include "store/ServerStatus.h"
#include "ui/ServerErrorDialog.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class DataBase;
class ErrorDialogQueue;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class ServiceTile;

// The scrolling list of the home screen: every surveyed server that has services, with a tile per
// service to start, stop or re-read it, and long presses that delete a service or a server. It
// surveys all servers when it is created; what it shows is held in memory only.
class ServiceListTitle : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceListTitle)

public:
    static constexpr int kTurnMilliseconds = 2000;

    explicit ServiceListTitle(DataBase &store, QWidget *parent = nullptr);
    ~ServiceListTitle() override;

    // The panel height for a server with `serviceCount` services.
    static int panelHeight(qsizetype serviceCount);

    const QList<ServerStatus> &serversWithServices() const { return m_serversWithServices; }
    bool isSurveying() const { return m_surveysRunning > 0; }
    ServiceTile *tile(qsizetype serverIndex, qsizetype serviceIndex) const;
    // The turning of a tile's icon, made when first asked for.
    QVariantAnimation *tileAnimation(qsizetype serverIndex, qsizetype serviceIndex);

    QCoro::Task<> getServerListWithService();
    // Surveys one server again, as after its new host key was trusted, and shows the list as stored
    // then. While the full survey runs, it waits for its end.
    QCoro::Task<> surveyServerAgain(QString address);
    QWidget *serviceListView(qsizetype serverIndex, const QString &serverIp);
    QCoro::Task<> checkServiceState(qsizetype serverIndex, QString serverIp, QString serviceName,
                                    qsizetype serviceIndex);
    QCoro::Task<> _toggleServiceTile(QString serverIp, qsizetype serverIndex, qsizetype serviceIndex);

    // Shows a status snapshot as the survey stores it (the list benchmark feeds it one).
    void showSnapshot(QList<ServerStatus> snapshot);

    // One remote operation on a shown service: a status read, or "start", "stop" or "restart" and the
    // read after it. From the press until the verdict the tile's icon turns (at least one whole turn)
    // and the tile takes no further operation; the verdict updates the tile. Throws VelkoraError when it
    // failed, and when it is refused because the tile already works.
    QCoro::Task<> work(QString serverIp, QString serviceName, std::optional<QString> action);
    bool isWorking(const QString &serverIp, const QString &serviceName) const;
    // The state the list shows for a service, or nothing when it shows no such service.
    std::optional<ServiceState> shownState(const QString &serverIp, const QString &serviceName) const;
    // Opens the status details of a shown service over the list; nothing for an unreachable server's.
    void openDetails(const QString &serverIp, const QString &serviceName);

protected:
    // Hidden under another page, the list keeps only its data: its widgets, tiles and resting
    // animations go, and come back when it is shown again.
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

signals:
    // A service's tile began or ended an operation; once it ended, its last status read may be new.
    void workChanged(const QString &serverIp, const QString &serviceName);

private:
    QCoro::Task<> survey(std::optional<QString> onlyServer);
    void noteFailure(int survey, const ServerErrorReport &report);
    QList<ServerErrorAction> errorDialogActions(const ServerErrorReport &report);
    void reviewHostKey(const HostKeyChange &change);
    void redraw();
    void refreshTile(qsizetype serverIndex, qsizetype serviceIndex);
    void updateTile(qsizetype serverIndex, qsizetype serviceIndex, const ServiceVerdicts::Verdict &verdict);
    QVariantAnimation *animationFor(const QString &serverIp, const QString &serviceName);
    ServiceTile *shownTile(const QString &serverIp, const QString &serviceName) const;
    void dropContent();
    void dropRestingAnimations();
    std::optional<std::pair<qsizetype, qsizetype>> locate(const QString &serverIp, const QString &serviceName) const;
    void askToDeleteServer(const QString &serverIp);
    void askToDeleteService(const QString &serverIp, const QString &serviceName);

    DataBase &m_store;
    QScrollArea *m_scroll;
    QProgressBar *m_progress;
    ErrorDialogQueue *m_errorDialogs;
    // Why each server of the last surveys failed, for its header; held in memory only.
    QHash<QString, ServerErrorReport> m_failures;
    QList<ServerStatus> m_serversWithServices;
    // By server address and service name, so that a redraw keeps a turning icon turning.
    QHash<std::pair<QString, QString>, QVariantAnimation *> m_tileAnimations;
    QList<QList<ServiceTile *>> m_tiles;
    bool m_contentDropped = false;
    int m_surveysRunning = 0;
    bool m_fullSurveyRunning = false;
    QStringList m_waitingForFullSurvey;
    bool m_serversStored = false;
    // Services whose operation runs, by server address and name: a redraw meanwhile must not let a
    // second one start.
    QSet<std::pair<QString, QString>> m_working;
};
