/*
 * Shows queued messages one at a time in a bar along the bottom of a window. show() appends to the
 * queue and starts it only when the bar is idle. The timer and the action button both end a
 * message through closeCurrent(), and showNext() then takes the next one or, with none left, hides
 * the bar and marks it idle. An event filter on the window keeps the bar in place when the window
 * is resized.
 */
#include "ui/Messenger.h"

#include "ui/Style.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

Messenger::Messenger(QWidget *window)
    : QWidget(window)
    , m_text(new QLabel(this))
    , m_action(new QPushButton(QString(), this)) {
    setObjectName(QStringLiteral("messageBar"));
    m_text->setObjectName(QStringLiteral("messageBarLabel"));
    Style::colorText(m_text, Style::textColorWhite);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // The bar's action has an empty label; it only closes the bar early.
    m_action->setObjectName(QStringLiteral("messageBarActionButton"));
    m_action->setAccessibleName(tr("Dismiss message"));
    m_action->setFlat(true);
    m_action->setFixedSize(40, 32);
    m_action->setStyleSheet(Style::messageBarActionSheet());
    connect(m_action, &QPushButton::clicked, this, &Messenger::closeCurrent);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_action);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, -2);
    setGraphicsEffect(shadow);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kShownMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &Messenger::closeCurrent);
    window->installEventFilter(this);
    hide();
}

Messenger *Messenger::of(const QWidget *widget) {
    // Finds a messenger only as a direct child of the top-level window, so it must be constructed
    // with that window as its parent. Callers have to handle the null returned for a null widget
    // or a window without one.
    return widget ? widget->window()->findChild<Messenger *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void Messenger::show(Message message) {
    // Announced on queueing, perhaps well before the bar shows it, and ahead of the move below,
    // which takes the text away.
    emit messageQueued(message.text);
    m_queue.append(std::move(message));
    if (!m_showing)
        showNext();
}

QString Messenger::currentText() const {
    return m_showing ? m_text->text() : QString();
}

void Messenger::showNext() {
    if (m_queue.isEmpty()) {
        m_showing = false;
        hide();
        return;
    }
    const Message message = m_queue.takeFirst();
    m_showing = true;
    m_text->setText(message.text);
    m_text->setAlignment(message.alignment | Qt::AlignVCenter);
    Style::fillBackground(this, message.background.rgba());
    setAccessibleDescription(message.text);
    // Comes after the text is set, because the wrapped text decides the bar's height.
    placeAtBottom();
    // Qualified because Messenger::show(Message) hides the base class's show().
    QWidget::show();
    raise();
    m_timer.start();
}

void Messenger::closeCurrent() {
    // Stopping here keeps a timer from outliving a message dismissed early; showNext() starts it
    // afresh, so the next message gets its full time.
    m_timer.stop();
    showNext();
}

void Messenger::placeAtBottom() {
    const QWidget *window = parentWidget();
    // In a window 600 high, text needing 70 puts the top at 530, while text needing 30 still gets
    // 48 and a top of 552.
    const int height = qMax(48, layout()->heightForWidth(window->width()));
    setGeometry(0, window->height() - height, window->width(), height);
}

bool Messenger::eventFilter(QObject *watched, QEvent *event) {
    // A hidden bar can ignore resizes, since showNext() places it again before showing it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_showing)
        placeAtBottom();
    return QWidget::eventFilter(watched, event);
}
