/*
 * Shows content on a centred card above a backdrop that fills the route, and keeps Tab within that
 * card. Escape or a press outside the card closes the route through the Navigator found from it;
 * content can do the same by closeFor, which climbs the parents to the nearest route. firstControl
 * and focusNextPrevChild both pick their stops with takesTabFocus.
 */
#include "ui/DialogRoute.h"

#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

DialogRoute::DialogRoute(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_card(new QWidget(this)) {
    setObjectName(QStringLiteral("dialogRoute"));
    setFocusPolicy(Qt::StrongFocus);
    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(Style::dialogCardSheet(m_card->objectName()));
    constexpr int kSideMargin = 24;
    m_card->setMaximumWidth(kContentWidth + 2 * kSideMargin);
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(kSideMargin, 20, kSideMargin, 12);
    cardLayout->addWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_card, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void DialogRoute::close() {
    if (auto *navigator = Navigator::of(this))
        navigator->remove(this);
}

void DialogRoute::closeFor(const QWidget *content) {
    for (QObject *object = const_cast<QWidget *>(content); object; object = object->parent()) {
        if (auto *route = qobject_cast<DialogRoute *>(object)) {
            route->close();
            return;
        }
    }
}

// isVisibleTo(this) asks whether the widget would show once the route does, so the test also works
// before the route is on screen.
bool DialogRoute::takesTabFocus(const QWidget *widget) const {
    return m_card->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisibleTo(this);
}

QWidget *DialogRoute::firstControl() const {
    // The focus chain runs through the whole window; a bounded walk from the card finds its first stop.
    QWidget *widget = m_card;
    // Coming back to the card means a full round without a stop; the step limit ends the walk if
    // the card is not met again.
    for (int step = 0; step < 1000; ++step) {
        widget = widget->nextInFocusChain();
        if (widget == m_card)
            break;
        if (takesTabFocus(widget))
            return widget;
    }
    return nullptr;
}

// Returning true even when nothing was found stops Qt from moving the focus to widgets behind the
// dialog.
bool DialogRoute::focusNextPrevChild(bool next) {
    QWidget *start = QApplication::focusWidget();
    // Focus outside the route, or on the route itself, starts the walk at the card.
    if (!start || !isAncestorOf(start))
        start = m_card;
    QWidget *widget = start;
    for (int step = 0; step < 1000; ++step) {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (widget == start)
            break;
        if (takesTabFocus(widget)) {
            widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true; // nothing else to focus in the card: the focus stays where it is
}

void DialogRoute::mousePressEvent(QMouseEvent *event) {
    // The press position and the card's geometry are both in the route's coordinates.
    if (!m_card->geometry().contains(event->position().toPoint()))
        close();
}

void DialogRoute::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void DialogRoute::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(Style::dialogBackdropColor));
}
