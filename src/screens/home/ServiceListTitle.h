#pragma once

#include "remote/ServiceAction.h"
#include "screens/home/RowMaker.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class ElidedButton;
class ListActions;
class ErrorDialogQueue;
class QAbstractItemModel;
class QLabel;
class QProgressBar;
class QScrollArea;
class RowWindow;
class QuietHours;
class ServiceListModel;
class ServiceSelection;
class ServiceTile;
class TabPath;
class TileTurns;

// The scrolling list of the home screen: a header per server that has services, and under it a tile per
// service to start, stop or re-read it; long presses ask to delete a service or a server. It shows its
// model, or what a filter in front of it shows of it, and lays out, builds and animates that: only the
// servers in and near the view have widgets (RowWindow says which, RowMaker makes them), so a list of
// hundreds is built and scrolled at the cost of a screenful, Tab walks it through TabPath, and a working
// service's icon turns (TileTurns). What a press asks of the model runs in ListActions. With a selection,
// Ctrl and Shift with a click or Space on a tile choose services, and Ctrl+A chooses every service shown.
class ServiceListTitle : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceListTitle)

public:
    static constexpr int kListMargin = 8;
    static constexpr int kRowSpacing = 6;
    static constexpr int kHeaderPadding = 8;

    explicit ServiceListTitle(ServiceListModel *model, QWidget *parent = nullptr);
    ~ServiceListTitle() override;

    ServiceListModel *model() const { return m_model; }
    // What the list shows: the model, or a model in front of it that keeps its roles (a filter, or the list by
    // group, whose group rows it shows with their figures, collapse and "Select all in group").
    QAbstractItemModel *shownModel() const { return m_shown; }
    void setShownModel(QAbstractItemModel *shown);
    // The services chosen for an action on many; the list marks them and adds to them.
    void setSelection(ServiceSelection *selection);
    // The mutes that the servers' menus offer and their headers and tiles show.
    void setQuietHours(QuietHours *quiet);
    // Chooses every service shown that can act; says which were left out and why.
    void selectAllShown();

    // The panel height for a server with `serviceCount` services.
    static int panelHeight(qsizetype serviceCount);

    // A server's header, the panel of its tiles and one tile, each scrolled into view first (only the
    // servers in and near the view have widgets).
    ElidedButton *header(qsizetype serverIndex);
    QScrollArea *panel(qsizetype serverIndex);
    ServiceTile *tile(qsizetype serverIndex, qsizetype serviceIndex);
    // The turning of a tile's icon, made when first asked for.
    QVariantAnimation *tileAnimation(qsizetype serverIndex, qsizetype serviceIndex);

    // A press on a tile's refresh button: reads the service's state again.
    QCoro::Task<> checkServiceState(QString serverIp, QString serviceName);
    // A press on a tile's button: starts or stops the service, or says why nothing is sent.
    QCoro::Task<> _toggleServiceTile(QString serverIp, QString serviceName);
    // Opens the status details of a shown service over the list; nothing for an unreachable server's.
    void openDetails(const QString &serverIp, const QString &serviceName);
    // Runs an action on a shown service, once confirmed where it asks first; the red bar shows
    // systemctl's or sudo's words where they refused it.
    void runAction(const QString &serverIp, const QString &serviceName, ServiceAction action);
    // Has systemd on the server read its unit files again; says how that went.
    QCoro::Task<> reloadUnits(QString serverIp);

signals:
    // A long press on a server's header (or "Delete…" in its menu), or on a service's name (or a right click).
    void serverDeletionRequested(const QString &serverIp);
    // "Edit…" in the menu of a server's header (a right click, or the context-menu key).
    void serverEditRequested(const QString &serverIp);
    void serviceDeletionRequested(const QString &serverIp, const QString &serviceName);

protected:
    // Hidden under another page, the list keeps only its model: its widgets, tiles and resting
    // animations go, and come back when it is shown again.
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Tab and Backtab walk the servers in their order, building the next one when it has no widgets.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Each built header's and tile's mark, as the mutes are now.
    void showMutes();
    void showChanges(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    // What a list with nothing to show tells the operator to do next.
    QLabel *emptyListHint(QWidget *parent) const;
    void choose(const QString &serverIp, const QString &serviceName, bool extend);
    // "Select all in group": the group's servers that the filter shows, a collapsed group's too.
    void chooseGroup(const QString &group);
    void markSelected(const QList<std::pair<QString, QString>> &services);

    void redraw();
    int headerHeight() const;
    // Builds the servers in and near the view and drops the others' widgets.
    void placeRows();
    void layOutRow(qsizetype serverIndex);
    void buildRow(qsizetype serverIndex);
    void dropRow(qsizetype serverIndex);
    void scrollToRow(qsizetype serverIndex);
    // The service's built tiles: one, or one per group its server shows under.
    QList<ServiceTile *> shownTiles(const QString &serverIp, const QString &serviceName) const;
    void dropContent();

    ServiceListModel *m_model;
    // What the list shows of the model.
    QAbstractItemModel *m_shown = nullptr;
    QList<QMetaObject::Connection> m_shownConnections;
    ServiceSelection *m_selection = nullptr;
    QuietHours *m_quiet = nullptr;
    QScrollArea *m_scroll;
    QProgressBar *m_progress;
    // What the presses on its rows and in its error dialogs ask of the model.
    ListActions *m_actions;
    ErrorDialogQueue *m_errorDialogs;
    // By server address and service name, so that a redraw keeps a turning icon turning.
    TileTurns *m_turns;
    // Where each server lies in the list and which are built.
    RowWindow *m_window;
    // Makes the widgets of the rows that come into the window.
    RowMaker *m_maker;
    // The scrolled widget while there are servers to show, its servers' widgets where built, and each
    // shown server's rows by address (one per group it shows under).
    QWidget *m_rowsCanvas = nullptr;
    std::vector<RowMaker::Row> m_rows;
    QMultiHash<QString, qsizetype> m_rowOfServer;
    // The list's scroll position when its widgets were last dropped: a redraw keeps the operator's place.
    int m_keptScroll = 0;
    bool m_contentDropped = false;
    // Tab's way through the rows, building them as it goes.
    std::unique_ptr<TabPath> m_tabPath;
};
