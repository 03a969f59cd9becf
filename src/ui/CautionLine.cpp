/*
 * Paints a label's text by hand so that it can be elided to the current width, with the font and
 * colour the constructor has set.
 */
#include "ui/CautionLine.h"

#include "ui/Style.h"

#include <QPainter>

CautionLine::CautionLine(const QString &text, QWidget *parent)
    : QLabel(text, parent) {
    setObjectName(QStringLiteral("cautionLabel"));
    QFont bold = font();
    bold.setPixelSize(12);
    bold.setBold(true);
    setFont(bold);
    Style::colorText(this, Style::cautionTextColor);
}

// Zero width lets a layout shrink the line below its text.
QSize CautionLine::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void CautionLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}
