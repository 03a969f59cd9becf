#pragma once

#include "ui/MaterialIcon.h"

#include <QAbstractButton>
#include <QColor>

// A round, flat button that shows one glyph: its colour, hover colour and turn can change.
class IconButton : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconButton)

public:
    // `name` is what the button does; it is the tooltip and the accessible name.
    IconButton(MaterialIcon::Glyph glyph, int glyphSize, const QString &name, QWidget *parent = nullptr);

    void setGlyph(MaterialIcon::Glyph glyph);
    void setColor(QColor color);
    QColor color() const { return m_color; }
    void setHoverColor(QColor color) { m_hoverColor = color; }
    void setBackground(QColor color);
    // Turns of the glyph, 1 being a full turn.
    void setTurns(qreal turns);
    qreal turns() const { return m_turns; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    MaterialIcon::Glyph m_glyph;
    int m_glyphSize;
    QColor m_color = Qt::black;
    QColor m_hoverColor;
    QColor m_background = Qt::transparent;
    qreal m_turns = 0;
    bool m_hovered = false;
};
