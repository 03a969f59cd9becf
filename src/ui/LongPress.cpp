#include "LongPress.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMouseEvent>

LongPress::LongPress(QWidget *target, std::function<void()> action)
    : QObject(target)
    , m_target(target)
    , m_action(std::move(action)) {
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

void LongPress::attach(QWidget *target, std::function<void()> action) {
    new LongPress(target, std::move(action));
}

bool LongPress::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_fired = false;
            m_hold.start();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_hold.stop();
        if (m_fired) {
            m_fired = false;
            return true;
        }
        break;
    case QEvent::ContextMenu:
        m_hold.stop();
        m_action();
        return true;
    default:
        break;
    }
    return false;
}
