#pragma once

#include "HostKeyChange.h"
#include "ServerErrorDialog.h"
#include "ServerErrorOpener.h"
#include "ServiceVerdicts.h"
#include "StoredJson.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <vector>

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

    explicit ServiceListTitle(QWidget *parent = nullptr);
    ~ServiceListTitle() override;

    // The panel height for a server with `serviceCount` services.
    static int panelHeight(qsizetype serviceCount);

    const QList<Json> &serversWithServices() const { return m_serversWithServices; }
    bool isSurveying() const { return m_surveysRunning > 0; }
    ServiceTile *tile(qsizetype serverIndex, qsizetype serviceIndex) const;
    QVariantAnimation *tileAnimation(qsizetype serverIndex, qsizetype serviceIndex) const;

    QCoro::Task<> getServerListWithService();
    // Surveys one server again, as after its new host key was trusted, and shows the list as stored
    // then. While the full survey runs, it waits for its end.
    QCoro::Task<> surveyServerAgain(QString address);
    QWidget *serviceListView(qsizetype serverIndex, const QString &serverIp);
    QCoro::Task<> checkServiceState(qsizetype serverIndex, QString serverIp, QString serviceName,
                                    qsizetype serviceIndex);
    QCoro::Task<> _toggleServiceTile(QString serverIp, qsizetype serverIndex, Json serviceList, qsizetype serviceIndex);

    // Shows a status snapshot as the survey stores it (the list benchmark feeds it one).
    void showSnapshot(QList<Json> snapshot);

private:
    QCoro::Task<> survey(std::optional<QString> onlyServer);
    void noteFailure(int survey, const ServerErrorReport &report);
    QList<ServerErrorAction> errorDialogActions(const ServerErrorReport &report);
    void reviewHostKey(const HostKeyChange &change);
    void redraw();
    void refreshTile(qsizetype serverIndex, qsizetype serviceIndex);
    void updateTile(qsizetype serverIndex, qsizetype serviceIndex, const ServiceVerdicts::Verdict &verdict);
    qsizetype animationIndex(qsizetype serverIndex, qsizetype serviceIndex) const;
    void askToDeleteServer(const QString &serverIp);
    void askToDeleteService(const QString &serverIp, const QString &serviceName);

    QScrollArea *m_scroll;
    QProgressBar *m_progress;
    ErrorDialogQueue *m_errorDialogs;
    // Why each server of the last surveys failed, for its header; held in memory only.
    QHash<QString, ServerErrorReport> m_failures;
    QList<Json> m_serversWithServices;
    std::vector<std::unique_ptr<QVariantAnimation>> m_tileAnimations;
    QList<QList<ServiceTile *>> m_tiles;
    int m_surveysRunning = 0;
    bool m_fullSurveyRunning = false;
    QStringList m_waitingForFullSurvey;
    bool m_serversStored = false;
};
