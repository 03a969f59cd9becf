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
#include <optional>
#include <vector>

class DataBase;
class ElidedButton;
class ErrorDialogQueue;
class QProgressBar;
class QScrollArea;
class ServiceTile;

// The scrolling list of the home screen: every surveyed server that has services, with a tile per
// service to start, stop or re-read it, and long presses that delete a service or a server. It
// surveys all servers when it is created; what it shows is held in memory only. Only the servers in and
// near the view have widgets: a list of hundreds is built and scrolled at the cost of a screenful.
class ServiceListTitle : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceListTitle)

public:
    static constexpr int kTurnMilliseconds = 2000;
    static constexpr int kListMargin = 8;
    static constexpr int kRowSpacing = 6;
    static constexpr int kHeaderPadding = 8;

    explicit ServiceListTitle(DataBase &store, QWidget *parent = nullptr);
    ~ServiceListTitle() override;

    // The panel height for a server with `serviceCount` services.
    static int panelHeight(qsizetype serviceCount);

    const QList<ServerStatus> &serversWithServices() const { return m_serversWithServices; }
    bool isSurveying() const { return m_surveysRunning > 0; }
    // A server's header, the panel of its tiles and one tile, each scrolled into view first (only the
    // servers in and near the view have widgets).
    ElidedButton *header(qsizetype serverIndex);
    QScrollArea *panel(qsizetype serverIndex);
    ServiceTile *tile(qsizetype serverIndex, qsizetype serviceIndex);
    // The turning of a tile's icon, made when first asked for.
    QVariantAnimation *tileAnimation(qsizetype serverIndex, qsizetype serviceIndex);

    QCoro::Task<> getServerListWithService();
    // Surveys one server again, as after its new host key was trusted, and shows the list as stored
    // then. While the full survey runs, it waits for its end.
    QCoro::Task<> surveyServerAgain(QString address);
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
    // Tab and Backtab walk the servers in their order, building the next one when it has no widgets.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A service's tile began or ended an operation; once it ended, its last status read may be new.
    void workChanged(const QString &serverIp, const QString &serviceName);

private:
    QCoro::Task<> survey(std::optional<QString> onlyServer);
    void noteFailure(int survey, const ServerErrorReport &report);
    QList<ServerErrorAction> errorDialogActions(const ServerErrorReport &report);
    void reviewHostKey(const HostKeyChange &change);
    // The widgets of one server while it is in or near the view.
    struct ShownRow {
        ElidedButton *header = nullptr;
        QScrollArea *panel = nullptr;
        QList<ServiceTile *> tiles;
    };

    void redraw();
    int headerHeight() const;
    // Builds the servers in and near the view and drops the others' widgets.
    void placeRows();
    // The first server that reaches below `y` in the list.
    qsizetype firstRowFrom(int y) const;
    void layOutRow(qsizetype serverIndex);
    ShownRow &builtRow(qsizetype serverIndex);
    void buildRow(qsizetype serverIndex);
    void dropRow(qsizetype serverIndex);
    ElidedButton *makeHeader(qsizetype serverIndex);
    QScrollArea *makePanel(qsizetype serverIndex);
    // The widgets of a shown server that Tab stops at, in order.
    QList<QWidget *> tabStops(qsizetype serverIndex);
    std::optional<qsizetype> rowHolding(const QWidget *widget) const;
    QWidget *firstStopAfterTheList() const;
    void scrollToRow(qsizetype serverIndex);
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
    // The scrolled widget while there are servers to show, its servers' widgets where built, and the
    // top of each server in it (the last entry is its height).
    QWidget *m_rowsCanvas = nullptr;
    std::vector<ShownRow> m_rows;
    QList<int> m_rowTops;
    // The list's scroll position when its widgets were last dropped: a redraw keeps the operator's place.
    int m_keptScroll = 0;
    bool m_contentDropped = false;
    int m_surveysRunning = 0;
    bool m_fullSurveyRunning = false;
    QStringList m_waitingForFullSurvey;
    bool m_serversStored = false;
    // Services whose operation runs, by server address and name: a redraw meanwhile must not let a
    // second one start.
    QSet<std::pair<QString, QString>> m_working;
};
