#include "ui/FittedLabelButton.h"

#include "ui/Style.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kVerticalPadding = 3;
constexpr qreal kPillRadius = 10;
} // namespace

FittedLabelButton::FittedLabelButton(const QString &label, int labelSize, QWidget *parent)
    : QPushButton(label, parent)
    , m_labelSize(labelSize) {
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    // A label font 24 high gives 24 + 6 + 8 = 38.
    setMinimumHeight(QFontMetrics(labelFont()).height() + 2 * kVerticalPadding + 8);
    auto *elevation = new QGraphicsDropShadowEffect(this);
    elevation->setBlurRadius(8);
    elevation->setOffset(0, 2);
    elevation->setColor(QColor::fromRgba(Style::bigButtonShadowColor));
    setGraphicsEffect(elevation);
}

QFont FittedLabelButton::labelFont() const {
    // The qualified call is needed: inside this initializer a bare font would name the local
    // variable, not the method.
    QFont font = QPushButton::font();
    font.setPixelSize(m_labelSize);
    return font;
}

qreal FittedLabelButton::labelScale() const {
    const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
    // Text 300 wide on a button 240 wide gives 0.8. The division happens only when the text is
    // wider than the button, so the divisor is above zero.
    return textWidth > width() ? qreal(width()) / textWidth : 1.0;
}

void FittedLabelButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPillRadius, kPillRadius);
    QColor fill = QColor::fromRgba(Style::backGroundColorAppBar);
    if (isDown())
        fill = fill.lighter(140);
    else if (underMouse())
        fill = fill.lighter(120);
    painter.fillPath(shape, fill);
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(Style::textColorWhite), 1.5));
        painter.drawPath(shape);
    }
    const qreal scale = labelScale();
    painter.setFont(labelFont());
    painter.setPen(QColor::fromRgba(Style::textColorWhite));
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    const QRectF textArea(-width() / (2 * scale), -height() / (2 * scale), width() / scale, height() / scale);
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, text());
}
