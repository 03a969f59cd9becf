#pragma once

#include "screens/home/RowMaker.h"

#include <QList>
#include <optional>
#include <vector>

class QScrollArea;
class QWidget;
class RowWindow;

// The path of Tab and Backtab through the home list. Only the servers in and near the view have widgets,
// so the window's own chain cannot lead through them: this walks the servers in their order, building
// the next one when it has no widgets, and leaves the list before its first server and after its last.
class TabPath {
public:
    // `list` holds `scroll`, whose widget holds the built `rows`; `window` builds a row on demand.
    TabPath(const QWidget *list, QScrollArea *scroll, RowWindow *window, const std::vector<RowMaker::Row> &rows);

    // Moves the focus one stop on from the focus widget (back where `next` is false) and scrolls it into
    // view; false where the window's own chain goes on from there.
    bool step(bool next);
    // The row whose widgets hold `widget`.
    std::optional<qsizetype> rowHolding(const QWidget *widget) const;

private:
    // The widgets of a shown server that Tab stops at, in order.
    QList<QWidget *> tabStops(qsizetype row) const;
    QWidget *target(QWidget *current, bool next) const;
    QWidget *firstStopAfterTheList() const;

    const QWidget *m_list;
    QScrollArea *m_scroll;
    RowWindow *m_window;
    const std::vector<RowMaker::Row> &m_rows;
};
