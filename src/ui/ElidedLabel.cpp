#include "ui/ElidedLabel.h"

#include "ui/LeastElidedWidth.h"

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
    return {leastElidedWidth(fontMetrics()) + contentsMargins().left() + contentsMargins().right(), hint.height()};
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
