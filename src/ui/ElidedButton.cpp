#include "ui/ElidedButton.h"

#include "ui/LeastElidedWidth.h"

ElidedButton::ElidedButton(int padding, QWidget *parent)
    : FilledButton(padding, parent) {
    // Lets a layout shrink the button to its minimum width, whatever sizeHint() asks for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedButton::setTexts(const QString &elidable, const QString &suffix) {
    m_elidable = elidable;
    m_suffix = suffix;
    setAccessibleName(fullText());
    elide();
}

QSize ElidedButton::minimumSizeHint() const {
    const QSize least = FilledButton::minimumSizeHint();
    return {least.width() + leastElidedWidth(fontMetrics()) + fontMetrics().horizontalAdvance(m_suffix),
            least.height()};
}

QSize ElidedButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(fullText()), FilledButton::sizeHint().height()};
}

void ElidedButton::resizeEvent(QResizeEvent *event) {
    FilledButton::resizeEvent(event);
    elide();
}

void ElidedButton::showEvent(QShowEvent *event) {
    FilledButton::showEvent(event);
    elide();
}

void ElidedButton::elide() {
    if (!isVisible()) {
        setText(fullText());
        return;
    }
    const int room = textRoom() - fontMetrics().horizontalAdvance(m_suffix);
    // A suffix wider than the button makes the room negative: 100 less 130 is -30, taken as 0, and
    // the suffix is still appended whole.
    const QString shown = fontMetrics().elidedText(m_elidable, Qt::ElideMiddle, std::max(room, 0)) + m_suffix;
    if (shown != text())
        setText(shown);
}
