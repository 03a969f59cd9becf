#include "ui/RowWindow.h"

#include <algorithm>

RowWindow::RowWindow(QObject *parent)
    : QObject(parent) {}

void RowWindow::setHeights(const QList<int> &heights, int margin, int spacing) {
    m_tops.clear();
    int top = margin;
    for (const int height : heights) {
        m_tops.append(top);
        top += height + spacing;
    }
    m_tops.append(top - spacing + margin);
    m_built.assign(size_t(heights.size()), false);
}

void RowWindow::clear() {
    m_tops.clear();
    m_built.clear();
}

qsizetype RowWindow::firstFrom(int y) const {
    return qsizetype(std::upper_bound(m_tops.cbegin() + 1, m_tops.cend(), y) - (m_tops.cbegin() + 1));
}

void RowWindow::place(int scroll, int viewHeight, std::optional<qsizetype> kept) {
    if (m_built.empty())
        return;
    // Half a view more either way: a scroll step or a Tab finds its row built.
    const qsizetype first = firstFrom(scroll - viewHeight / 2);
    // The first row that starts at or below the window's end.
    const int to = scroll + viewHeight + viewHeight / 2;
    const auto end = qsizetype(std::lower_bound(m_tops.cbegin(), m_tops.cend() - 1, to) - m_tops.cbegin());
    for (qsizetype i = 0; i < count(); ++i) {
        const bool wanted = i >= first && i < end;
        if (wanted && !isBuilt(i)) {
            build(i);
        } else if (!wanted && isBuilt(i) && kept != i) {
            m_built.at(size_t(i)) = false;
            emit left(i);
        }
    }
}

void RowWindow::build(qsizetype row) {
    if (isBuilt(row))
        return;
    m_built.at(size_t(row)) = true;
    emit entered(row);
}
