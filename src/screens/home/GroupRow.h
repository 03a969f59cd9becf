#pragma once

#include <QWidget>

class FleetCounts;
class QPushButton;
class QToolButton;

// A group's row in the home list grouped by group: its name and figures ("web — 40 servers, 2 failed"),
// which collapse the group's servers or show them again when pressed, and "Select all in group".
class GroupRow : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupRow)

public:
    GroupRow(int padding, QWidget *parent);

    // The group (the empty name: the servers in no group), its figures and whether it is collapsed.
    void showGroup(const QString &group, const FleetCounts &counts, bool collapsed);
    // "web — 40 servers, 1 offline, 2 failed": the figures that are not nought after the servers.
    static QString title(const QString &group, const FleetCounts &counts);
    // What Tab stops at, in order.
    QList<QWidget *> controls() const;

signals:
    void collapseToggled();
    void selectAllRequested();

private:
    QToolButton *m_toggle;
    QPushButton *m_selectAll;
};
