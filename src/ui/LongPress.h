#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

// Runs an action when the left button is held on a widget for half a second, and on a right click
// or the context-menu key, which desktop users reach for instead. The click that would otherwise
// follow a long press is swallowed.
class LongPress : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LongPress)

public:
    static constexpr int kHoldMilliseconds = 500;

    static void attach(QWidget *target, std::function<void()> action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LongPress(QWidget *target, std::function<void()> action);

    QWidget *m_target;
    std::function<void()> m_action;
    QTimer m_hold;
    bool m_fired = false;
};
