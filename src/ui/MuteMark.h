#pragma once

#include <QLabel>

// The small crossed-out bell at the trailing end of a header or a tile whose notifications are muted; its
// tooltip (and accessible name) says until when. Not in its parent's layout: it lies over the parent's
// trailing end, `trailingGap` from its edge, and is hidden while there is no note.
class MuteMark : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MuteMark)

public:
    static constexpr int kSize = 16;

    explicit MuteMark(QWidget *parent);

    // Shows the mark with this note ("Muted until 23:41"), or hides it for an empty one.
    void setNote(const QString &note);
    // Places the mark at its parent's trailing end: call it when the parent is resized.
    void place(int trailingGap);
};
