#include "screens/home/TabPath.h"

#include "screens/home/GroupRow.h"
#include "screens/home/ServerHeader.h"
#include "screens/tile/ServiceTile.h"
#include "ui/RowWindow.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

TabPath::TabPath(const QWidget *list, QScrollArea *scroll, RowWindow *window, const std::vector<RowMaker::Row> &rows)
    : m_list(list)
    , m_scroll(scroll)
    , m_window(window)
    , m_rows(rows) {}

QList<QWidget *> TabPath::tabStops(qsizetype row) const {
    m_window->build(row);
    const RowMaker::Row &built = m_rows.at(row);
    if (built.group)
        return built.group->controls();
    QList<QWidget *> stops{built.header};
    for (ServiceTile *tile : built.tiles) {
        for (QWidget *control : tile->controls()) {
            if (control->focusPolicy() != Qt::NoFocus)
                stops.append(control);
        }
    }
    return stops;
}

std::optional<qsizetype> TabPath::rowHolding(const QWidget *widget) const {
    const QWidget *canvas = m_scroll->widget();
    if (!widget || !canvas || !canvas->isAncestorOf(widget))
        return std::nullopt;
    for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
        const RowMaker::Row &row = m_rows.at(i);
        if ((row.header && (row.header == widget || row.panel->isAncestorOf(widget))) ||
            (row.group && row.group->isAncestorOf(widget)))
            return i;
    }
    return std::nullopt;
}

bool TabPath::step(bool next) {
    QWidget *to = target(QApplication::focusWidget(), next);
    if (!to)
        return false;
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (const std::optional<qsizetype> row = rowHolding(to)) {
        // Within a server's panel of many services first; a group's row has no panel.
        if (QScrollArea *panel = m_rows.at(*row).panel)
            panel->ensureWidgetVisible(to);
        m_scroll->ensureWidgetVisible(to);
    }
    return true;
}

QWidget *TabPath::target(QWidget *current, bool next) const {
    if (current == m_scroll && next && !m_rows.empty())
        return tabStops(m_window->firstFrom(m_scroll->verticalScrollBar()->value())).first(); // the first in view
    const std::optional<qsizetype> row = rowHolding(current);
    if (!row)
        return nullptr;
    const QList<QWidget *> stops = tabStops(*row);
    const qsizetype at = stops.indexOf(current) + (next ? 1 : -1);
    if (at >= 0 && at < stops.size())
        return stops.at(at);
    if (next && *row + 1 < qsizetype(m_rows.size()))
        return tabStops(*row + 1).first();
    if (!next && *row > 0)
        return tabStops(*row - 1).last();
    return next ? firstStopAfterTheList() : m_scroll;
}

QWidget *TabPath::firstStopAfterTheList() const {
    // The servers' widgets are made long after the page, so the window's chain holds them anywhere:
    // what follows the list is what follows its scroll area, which was made with the page.
    QWidget *candidate = m_scroll;
    for (int steps = 0; steps < 100000; ++steps) {
        candidate = candidate->nextInFocusChain();
        if (candidate == m_scroll)
            return nullptr;
        if (!m_list->isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisible() &&
            candidate->isEnabled())
            return candidate;
    }
    return nullptr;
}
