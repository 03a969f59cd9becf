#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>

class QWidget;

// Runs an action when the left button is held on a widget for half a second, and on a right click
// or the context-menu key, which desktop users reach for instead. The click that would otherwise
// follow a long press is swallowed. A widget that is no button can be given a click action as well:
// a press released on it before the hold ends, or Return, Enter or Space while it has the focus.
class LongPress : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LongPress)

public:
    static constexpr int kHoldMilliseconds = 500;

    using Menu = std::function<void(QPoint globalPosition)>;

    static void attach(QWidget *target, std::function<void()> action, std::function<void()> click = {}, Menu menu = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LongPress(QWidget *target, std::function<void()> action, std::function<void()> click, Menu menu);

    QWidget *m_target;
    std::function<void()> m_action;
    std::function<void()> m_click;
    Menu m_menu;
    QTimer m_hold;
    bool m_fired = false;
    bool m_pressed = false;
};
