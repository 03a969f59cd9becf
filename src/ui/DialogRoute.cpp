#include "ui/DialogRoute.h"

#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Room kept between the card and the window's edges.
constexpr int kEdgeGap = 16;

} // namespace

DialogRoute::DialogRoute(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_page(new QWidget)
    , m_card(new QWidget(m_page)) {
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
    // The card is placed by hand: a layout would ask its wrapped text for a height at the window's width,
    // not the card's, and cut what does not fit.
    m_scroll->setWidget(m_page);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(Style::transparentScrollAreaSheet() + Style::scrollBarSheet());
    Style::seeThrough(m_scroll);
    // The card's content changed its size: a line shown, a font its style sheet set.
    m_card->installEventFilter(this);
    m_page->installEventFilter(this);
}

void DialogRoute::placeCard() {
    m_card->ensurePolished(); // its style sheets' fonts decide how many lines the text takes
    const int barWidth = m_scroll->verticalScrollBar()->sizeHint().width();
    // Narrow enough for the scroll bar beside it, should the card be taller than the window.
    const int width = std::max(0, std::min(m_card->maximumWidth(), m_scroll->width() - barWidth - 2 * kEdgeGap));
    const int height =
        std::max(m_card->hasHeightForWidth() ? m_card->heightForWidth(width) : m_card->sizeHint().height(),
                 m_card->minimumSizeHint().height());
    const int pageHeight = std::max(m_scroll->height(), height + 2 * kEdgeGap);
    const int pageWidth = pageHeight > m_scroll->height() ? m_scroll->width() - barWidth : m_scroll->width();
    m_page->resize(pageWidth, pageHeight);
    m_card->setGeometry((pageWidth - width) / 2, (pageHeight - height) / 2, width, height);
}

bool DialogRoute::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == m_card || watched == m_page) && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::eventFilter(watched, event);
}

void DialogRoute::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    placeCard();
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

bool DialogRoute::focusNextPrevChild(bool next) {
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = m_card;
    QWidget *widget = start;
    for (int step = 0; step < 1000; ++step) {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (widget == start)
            break;
        if (takesTabFocus(widget)) {
            widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            m_scroll->ensureWidgetVisible(widget);
            return true;
        }
    }
    return true; // nothing else to focus in the card: the focus stays where it is
}

void DialogRoute::mousePressEvent(QMouseEvent *event) {
    if (!m_card->rect().contains(m_card->mapFrom(this, event->position().toPoint())))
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
