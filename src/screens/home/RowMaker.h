#pragma once

#include <QList>
#include <QObject>
#include <QString>

class GroupRow;
class ListActions;
class QAbstractItemModel;
class QModelIndex;
class QScrollArea;
class QuietHours;
class QWidget;
class ServerHeader;
class ServiceListModel;
class ServiceSelection;
class ServiceTile;
class TileTurns;

// Makes the widgets of one row of what the home list shows: a server's header and the panel of its tiles,
// as the model, the mutes, the choice and the turning icons are now, or a group's row; each press is
// wired to what it asks for (ListActions), or says so by a signal where the list answers it.
class RowMaker : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowMaker)

public:
    // The widgets of one server, or of one group's row, while it is in or near the view.
    struct Row {
        ServerHeader *header = nullptr;
        QScrollArea *panel = nullptr;
        QList<ServiceTile *> tiles;
        GroupRow *group = nullptr;
        bool isBuilt() const { return header || group; }
        // Those of the header, the panel and the group's row that it has.
        QList<QWidget *> widgets() const;
    };

    RowMaker(ServiceListModel *model, ListActions *actions, TileTurns *turns, int headerPadding, QObject *parent);

    // The panel height for a server with `serviceCount` services.
    static int panelHeight(qsizetype serviceCount);

    void setShownModel(QAbstractItemModel *shown) { m_shown = shown; }
    void setSelection(ServiceSelection *selection) { m_selection = selection; }
    void setQuietHours(QuietHours *quiet) { m_quiet = quiet; }

    // The widgets of the shown model's row `rowIndex` on `canvas`, hidden and not yet placed.
    Row make(qsizetype rowIndex, QWidget *canvas);
    // A group's name, figures and collapse, as the shown model has them now.
    void showGroup(GroupRow *row, qsizetype rowIndex) const;
    // A shown service's state, detail, boot state, last change and mute on its tile.
    void showService(ServiceTile *tile, const QModelIndex &service) const;
    QString muteNote(const QString &serverIp, const QString &serviceName) const;

signals:
    // A long press on a server's header (or "Delete…" in its menu), or on a service's name (or a right click).
    void serverDeletionRequested(const QString &serverIp);
    void serverEditRequested(const QString &serverIp);
    void serviceDeletionRequested(const QString &serverIp, const QString &serviceName);
    void detailsRequested(const QString &serverIp, const QString &serviceName);
    // Ctrl or Shift with a click or Space on a tile.
    void chooseRequested(const QString &serverIp, const QString &serviceName, bool extend);
    // "Select all in group" on a group's row.
    void groupChosen(const QString &group);

private:
    ServerHeader *makeHeader(qsizetype serverIndex, QWidget *canvas);
    GroupRow *makeGroupRow(qsizetype rowIndex, QWidget *canvas);
    QScrollArea *makePanel(qsizetype serverIndex, QWidget *canvas);
    ServiceTile *makeTile(const QModelIndex &service, QWidget *parent);

    ServiceListModel *m_model;
    ListActions *m_actions;
    TileTurns *m_turns;
    int m_headerPadding;
    QAbstractItemModel *m_shown = nullptr;
    ServiceSelection *m_selection = nullptr;
    QuietHours *m_quiet = nullptr;
};
