#pragma once

#include "store/ServerStatus.h"
#include "ui/ElidedLabel.h"
#include "ui/FilledButton.h"

#include <QDateTime>
#include <QWidget>

class BootMark;
class IconButton;
class MuteMark;
class QLabel;

// One service in the list: its start/stop button, its name (a click, Return or Space opens its status
// details; a long press deletes it; a right click asks for its menu of other actions) and its refresh button,
// with the BootMark beside the state where the last status read said how the service boots. A failed unit
// found on the server that is not among its services ("not watched") has a "Watch" button instead of
// start/stop, and one that ignores it instead of the refresh button. A service of an unreachable server lies
// under a grey layer that takes every press aimed at the tile. A click with Ctrl or Shift anywhere on the
// tile, or Ctrl+Space or Shift+Space on one of its controls, asks to choose it for an action on many services
// instead; a chosen tile is drawn in the selection's colour with a mark along its leading edge.
class ServiceTile : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceTile)

public:
    static constexpr int kHeight = 50;
    static constexpr int kLeadingWidth = 110;
    static constexpr int kTrailingWidth = 80;
    static constexpr int kSideMargin = 12;
    // The mark of a chosen tile, within the leading margin.
    static constexpr int kSelectionMarkWidth = 4;
    // The list leads Tab through its tiles itself (only the servers in view have widgets, so the
    // window's own Tab chain cannot): a control takes the focus from a click or from the list.
    static constexpr Qt::FocusPolicy kControlFocus = Qt::ClickFocus;

    ServiceTile(QRgb panelColor, QWidget *parent = nullptr);

    // `lastChanged`: when the service's state was last seen to change, for the tooltip; none when never.
    void show(const ServiceStatus &service, const QDateTime &lastChanged = {});
    void setTurns(qreal turns);
    // Marks the tile muted with this note ("Muted until 23:41"); an empty one takes the mark away.
    void setMuteNote(const QString &note);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    FilledButton *actionButton() const { return m_action; }
    QLabel *nameLabel() const { return m_name; }
    IconButton *refreshButton() const { return m_refresh; }
    QWidget *offlineLayer() const { return m_offlineLayer; }
    BootMark *bootMark() const { return m_bootMark; }
    // The action button, the name and the refresh button, in their order on screen.
    QList<QWidget *> controls() const;

signals:
    void actionPressed();
    void refreshPressed();
    // The buttons of a tile that is not watched.
    void watchPressed();
    void ignorePressed();
    void deletionRequested();
    void detailsRequested();
    // A right click or the context-menu key on its name: the menu of the unit's other actions.
    void menuRequested(QPoint globalPosition);
    // Ctrl (toggle) or Shift (`extend`: from the tile chosen last) with a click or Space.
    void selectRequested(bool extend);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void nameActionButton();

    FilledButton *m_action;
    ElidedLabel *m_name;
    IconButton *m_refresh;
    QWidget *m_offlineLayer;
    // Beside the refresh button, over the name's trailing end.
    MuteMark *m_muteMark;
    // Over the leading edge of the refresh button's column, beside the state its icon shows: the
    // columns keep their widths.
    BootMark *m_bootMark;
    const QRgb m_panelColor;
    QString m_actionName;
    bool m_discovered = false;
    bool m_selected = false;
    // The release of a press taken for the selection, which must not click what lies beneath.
    bool m_swallowRelease = false;
};
