#include "screens/home/CircularMenu.h"

#include "ui/BottomRightAnchor.h"
#include "ui/Style.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
constexpr int kItemSize = 32;
constexpr int kShadow = 4;
} // namespace

CircularMenu::CircularMenu(std::shared_ptr<MenuKey> key, const QList<Item> &items, QWidget *parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_button(new IconButton(MaterialIcon::Menu, 26, tr("Open menu"), this)) {
    setObjectName(QStringLiteral("circularMenu"));
    m_key->m_menu = this;
    const int side = int(kRingOuterDiameter / 2 + kButtonDiameter / 2.0 + kMargin + kShadow);
    setFixedSize(side, side);
    m_button->setObjectName(QStringLiteral("circularMenuButton"));
    m_button->setFixedSize(kButtonDiameter, kButtonDiameter);
    m_button->move((centre() - QPointF(kButtonDiameter / 2.0, kButtonDiameter / 2.0)).toPoint());
    connect(m_button, &IconButton::clicked, this, &CircularMenu::toggle);
    for (const Item &item : items) {
        auto *button = new IconButton(item.glyph, 20, item.tooltip, this);
        button->setObjectName(item.objectName);
        button->setFixedSize(kItemSize, kItemSize);
        connect(button, &IconButton::clicked, this, item.action);
        m_items.append(button);
    }
    m_animation.setDuration(kAnimationMilliseconds);
    m_animation.setEasingCurve(QEasingCurve::InOutCirc);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_openness = value.toReal();
        placeItems();
    });
    BottomRightAnchor::attach(this, 0);
    placeItems();
}

QPointF CircularMenu::centre() const {
    const qreal offset = kMargin + kButtonDiameter / 2.0;
    return {width() - offset, height() - offset};
}

void CircularMenu::open() {
    if (!m_open)
        toggle();
}

void CircularMenu::close() {
    if (m_open)
        toggle();
}

void CircularMenu::toggle() {
    m_open = !m_open;
    m_button->setGlyph(m_open ? MaterialIcon::Close : MaterialIcon::Menu);
    const QString name = m_open ? tr("Close menu") : tr("Open menu");
    m_button->setToolTip(name);
    m_button->setAccessibleName(name);
    animateTo(m_open ? 1.0 : 0.0);
}

void CircularMenu::animateTo(qreal end) {
    m_animation.stop();
    m_animation.setStartValue(m_openness);
    m_animation.setEndValue(end);
    m_animation.start();
}

void CircularMenu::placeItems() {
    // The items sit in the middle of the ring, spread over the quarter that faces into the window.
    const qreal radius = (kRingOuterDiameter / 2 - kRingWidth / 2) * m_openness;
    const qsizetype count = m_items.size();
    for (qsizetype i = 0; i < count; ++i) {
        const qreal angle = qDegreesToRadians(180.0 + (count > 1 ? 90.0 * qreal(i) / qreal(count - 1) : 45.0));
        const QPointF at = centre() + QPointF(radius * qCos(angle), radius * qSin(angle));
        m_items[i]->move((at - QPointF(kItemSize / 2.0, kItemSize / 2.0)).toPoint());
        m_items[i]->setVisible(m_openness > 0.05);
        m_items[i]->setEnabled(m_open);
    }
    // Presses outside the button and the visible ring go to the widgets beneath.
    const qreal reach = std::max(kButtonDiameter / 2.0 + 1, kRingOuterDiameter / 2 * m_openness);
    const QPointF c = centre();
    setMask(QRegion(QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach).toAlignedRect(), QRegion::Ellipse));
    update();
}

void CircularMenu::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = centre();
    if (m_openness > 0) {
        const qreal outer = kRingOuterDiameter / 2 * m_openness;
        const qreal inner = std::max(0.0, outer - kRingWidth * m_openness);
        QPainterPath ring;
        ring.addEllipse(c, outer, outer);
        ring.addEllipse(c, inner, inner);
        painter.fillPath(ring, QColor::fromRgba(Style::menuOpenColor));
    }
    const qreal r = kButtonDiameter / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(Style::menuShadowColor));
    painter.drawEllipse(c + QPointF(0, 2.5), r + 1, r + 1);
    painter.setBrush(QColor::fromRgba(m_open ? Style::menuOpenColor : Style::buttonColor));
    painter.setPen(QPen(QColor::fromRgba(Style::backGroundColor), 2));
    painter.drawEllipse(c, r - 1, r - 1);
}
