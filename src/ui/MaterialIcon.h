#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

// Glyphs of the Material icon font, which is built into the application.
namespace MaterialIcon {

enum Glyph : char16_t {
    ArrowBack = 0xe5c4,
    Close = 0xe5cd,
    Computer = 0xe30a,
    DeleteForever = 0xe92b,
    Home = 0xe88a,
    Menu = 0xe5d2,
    Refresh = 0xe5d5,
    Settings = 0xe8b8,
    Visibility = 0xe8f4,
    VisibilityOff = 0xe8f5,
};

// The icon font at `pixelSize`; loads it from the resources on first use.
QFont font(int pixelSize);
// A glyph as an icon, for places that take a QIcon.
QIcon icon(Glyph glyph, QColor color, int pixelSize);

} // namespace MaterialIcon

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
