/*
 * Paints a push button from its palette and measures it from its font and padding, leaving the
 * widget style out of both. The padding given at construction serves the size hints, the text
 * rectangle and textRoom(), which subclasses use to fit their text.
 */
#include "ui/FilledButton.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCornerRadius = 4;

} // namespace

FilledButton::FilledButton(int padding, QWidget *parent)
    : FilledButton(QString(), padding, parent) {}

FilledButton::FilledButton(const QString &text, int padding, QWidget *parent)
    : QPushButton(text, parent)
    , m_padding(padding) {
    setAttribute(Qt::WA_Hover, false); // nothing changes under the mouse: no repaint for it
}

QSize FilledButton::sizeHint() const {
    // With padding 10, a font 16 high and text 80 wide, this gives 80 + 20 + 16 = 116 by 36.
    return {fontMetrics().horizontalAdvance(text()) + 2 * m_padding + fontMetrics().height(),
            fontMetrics().height() + 2 * m_padding};
}

QSize FilledButton::minimumSizeHint() const {
    // Leaves the text's width out, so a subclass that shortens its text can add its own least
    // width.
    return {2 * m_padding, fontMetrics().height() + 2 * m_padding};
}

void FilledButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath block;
    block.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(block, palette().color(isDown() ? QPalette::Dark : QPalette::Button));
    if (hasFocus()) {
        // A ring inside the edge in the text's colour: visible on every fill.
        QColor ring = palette().color(QPalette::ButtonText);
        ring.setAlpha(160);
        painter.setPen(QPen(ring, 1.5, Qt::DotLine));
        // Inset by 2.5, the 1.5-wide pen covers 1.75 to 3.25 from the edge, so the ring lies
        // wholly on the fill.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), kCornerRadius, kCornerRadius);
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    // Takes the same padding off the sides as textRoom() does, so text fitted to that width is not
    // clipped.
    painter.drawText(rect().adjusted(m_padding, 0, -m_padding, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
}
