#include "ui/ElidedText.h"

#include <QStyle>
#include <QStyleOptionButton>

namespace {

// What any elided text keeps at least: an ellipsis and a few characters either side.
int leastTextWidth(const QFontMetrics &metrics) {
    return metrics.horizontalAdvance(QStringLiteral("M…M"));
}

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text) {
    m_fullText = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {leastTextWidth(fontMetrics()) + contentsMargins().left() + contentsMargins().right(), hint.height()};
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_fullText) + contentsMargins().left() + contentsMargins().right(),
            QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent *event) {
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::elide() {
    // Not laid out yet: the resize that comes with being shown elides it.
    if (!isVisible()) {
        setText(m_fullText);
        return;
    }
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, contentsRect().width());
    if (shown != text())
        setText(shown);
}

ElidedButton::ElidedButton(QWidget *parent)
    : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedButton::setTexts(const QString &elidable, const QString &suffix) {
    m_elidable = elidable;
    m_suffix = suffix;
    setAccessibleName(fullText());
    elide();
}

QSize ElidedButton::minimumSizeHint() const {
    return {leastTextWidth(fontMetrics()) + fontMetrics().horizontalAdvance(m_suffix),
            QPushButton::minimumSizeHint().height()};
}

QSize ElidedButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(fullText()), QPushButton::sizeHint().height()};
}

void ElidedButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    elide();
}

void ElidedButton::showEvent(QShowEvent *event) {
    QPushButton::showEvent(event);
    elide();
}

void ElidedButton::elide() {
    if (!isVisible()) {
        setText(fullText());
        return;
    }
    // The room for text is what the style leaves inside the button's frame and padding.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Half an em spare: style sheets add padding that the contents rectangle does not always count.
    const int room = contents.width() - fontMetrics().horizontalAdvance(m_suffix) - fontMetrics().height();
    const QString shown = fontMetrics().elidedText(m_elidable, Qt::ElideMiddle, std::max(room, 0)) + m_suffix;
    if (shown != text())
        setText(shown);
}
