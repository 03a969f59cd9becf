#pragma once

#include <QObject>

class QWidget;

// Keeps a floating child at the bottom-right corner of its parent, `margin` from both edges, as the
// parent is resized.
class BottomRightAnchor : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomRightAnchor)

public:
    // The anchor lives as long as `floating`.
    static void attach(QWidget *floating, int margin);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BottomRightAnchor(QWidget *floating, int margin);
    void place();

    QWidget *m_floating;
    int m_margin;
};
