#include "ui/LongPress.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <utility>

LongPress::LongPress(QWidget *target, std::function<void()> action, std::function<void()> click, Menu menu)
    : QObject(target)
    , m_target(target)
    , m_action(std::move(action))
    , m_click(std::move(click))
    , m_menu(std::move(menu)) {
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMilliseconds);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        m_fired = true;
        // A button held this long must not also count as clicked on release.
        if (auto *button = qobject_cast<QAbstractButton *>(m_target))
            button->setDown(false);
        m_action();
    });
    target->setContextMenuPolicy(Qt::DefaultContextMenu);
    target->installEventFilter(this);
}

void LongPress::attach(QWidget *target, std::function<void()> action, std::function<void()> click, Menu menu) {
    new LongPress(target, std::move(action), std::move(click), std::move(menu));
}

bool LongPress::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_fired = false;
            m_pressed = true;
            m_hold.start();
        }
        break;
    case QEvent::MouseButtonRelease: {
        m_hold.stop();
        const bool pressed = std::exchange(m_pressed, false);
        if (m_fired) {
            m_fired = false;
            return true;
        }
        const auto *release = static_cast<QMouseEvent *>(event);
        // A press dragged off the widget before its release is no click, as for a button.
        if (m_click && pressed && release->button() == Qt::LeftButton &&
            m_target->rect().contains(release->position().toPoint())) {
            m_click();
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        if (m_click) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                m_click();
                return true;
            }
        }
        break;
    case QEvent::ContextMenu:
        m_hold.stop();
        if (m_menu)
            m_menu(static_cast<QContextMenuEvent *>(event)->globalPos());
        else
            m_action();
        return true;
    default:
        break;
    }
    return false;
}
