#pragma once

#include <QList>
#include <QObject>
#include <optional>
#include <vector>

// Which rows of a long list have widgets: each row's place in the list is known
// from its height before any is built, and only those in the view and half a view either way are built,
// so a list of hundreds costs a screenful. It says which rows come into that window and which leave it;
// the list builds and drops their widgets.
class RowWindow : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowWindow)

public:
    explicit RowWindow(QObject *parent = nullptr);

    // The rows' heights, from the top of the list, with `margin` above the first and below the last
    // and `spacing` between them; none is built.
    void setHeights(const QList<int> &heights, int margin, int spacing);
    void clear();

    qsizetype count() const { return qsizetype(m_built.size()); }
    bool isBuilt(qsizetype row) const { return m_built.at(size_t(row)); }
    int top(qsizetype row) const { return m_tops.at(row); }
    // The whole list's height.
    int height() const { return m_tops.isEmpty() ? 0 : m_tops.last(); }
    // The first row that reaches below `y` in the list.
    qsizetype firstFrom(int y) const;

    // Builds the rows in and near the view (its top at `scroll`, `viewHeight` high) and drops the
    // others, except `kept` (the one holding the focus).
    void place(int scroll, int viewHeight, std::optional<qsizetype> kept);
    // Builds one row now, wherever it is.
    void build(qsizetype row);

signals:
    void entered(qsizetype row);
    void left(qsizetype row);

private:
    // Row i lies in [m_tops[i], m_tops[i + 1]); the last entry is the list's height.
    QList<int> m_tops;
    std::vector<bool> m_built;
};
