/*
 * Repositions a floating widget whenever its parent is resized, through an event filter on that
 * parent; the anchor is the floating widget's child and is deleted with it.
 */
#include "ui/BottomRightAnchor.h"

#include <QEvent>
#include <QWidget>

BottomRightAnchor::BottomRightAnchor(QWidget *floating, int margin)
    : QObject(floating)
    , m_floating(floating)
    , m_margin(margin) {
    // The floating widget must already have its parent here.
    floating->parentWidget()->installEventFilter(this);
    place();
}

void BottomRightAnchor::attach(QWidget *floating, int margin) {
    new BottomRightAnchor(floating, margin);
}

bool BottomRightAnchor::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Resize)
        place();
    return false;
}

void BottomRightAnchor::place() {
    const QSize area = m_floating->parentWidget()->size();
    m_floating->move(area.width() - m_margin - m_floating->width(), area.height() - m_margin - m_floating->height());
    m_floating->raise();
}
