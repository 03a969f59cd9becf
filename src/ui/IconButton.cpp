/*
 * Paints a single glyph of the icon font, with an optional background and a halo, on top of
 * QAbstractButton's click handling. The setters here store a value and schedule a repaint, and
 * paintEvent() draws from the stored state alone. Hovering is tracked by the enter and leave
 * events in the same way.
 */
#include "ui/IconButton.h"

#include "ui/Style.h"

#include <QPainter>

IconButton::IconButton(MaterialIcon::Glyph glyph, int glyphSize, const QString &name, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_glyphSize(glyphSize) {
    setToolTip(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    // Takes the focus by Tab as well as by click; the halo in paintEvent() shows where it is.
    setFocusPolicy(Qt::StrongFocus);
}

void IconButton::setGlyph(MaterialIcon::Glyph glyph) {
    m_glyph = glyph;
    update();
}

void IconButton::setColor(QColor color) {
    m_color = color;
    update();
}

void IconButton::setBackground(QColor color) {
    m_background = color;
    update();
}

void IconButton::setTurns(qreal turns) {
    m_turns = turns;
    update();
}

QSize IconButton::sizeHint() const {
    // Leaves 8 on each side of the glyph: a glyph of 24 asks for 40 by 40.
    return {m_glyphSize + 16, m_glyphSize + 16};
}

void IconButton::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_background.alpha() > 0)
        painter.fillRect(rect(), m_background);
    if (hasFocus() || isDown()) {
        painter.setPen(Qt::NoPen);
        // Pressed wins over focused when both hold, so a press shows on a button that already has
        // the focus.
        painter.setBrush(QColor::fromRgba(isDown() ? Style::iconPressedHaloColor : Style::iconFocusHaloColor));
        painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }
    // Moving the origin to the centre must come before the rotation, or the glyph would swing
    // round the corner. A turn of 0.25 is 90 degrees clockwise.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_turns * 360.0);
    painter.setFont(MaterialIcon::font(m_glyphSize));
    // An unset hover colour is an invalid QColor, and the button then keeps its normal colour
    // under the mouse.
    painter.setPen(m_hovered && m_hoverColor.isValid() ? m_hoverColor : m_color);
    const QRectF box(-m_glyphSize / 2.0, -m_glyphSize / 2.0, m_glyphSize, m_glyphSize);
    painter.drawText(box, Qt::AlignCenter, QString(QChar(m_glyph)));
}
