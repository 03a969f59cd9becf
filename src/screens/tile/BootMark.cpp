#include "screens/tile/BootMark.h"

#include "screens/tile/BootStateLook.h"
#include "ui/Style.h"

#include <QPainter>

BootMark::BootMark(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("bootMark"));
    setFixedSize(kSize, kSize);
    hide();
}

void BootMark::setService(const ServiceStatus &service) {
    setVisible(service.bootState.has_value());
    if (!service.bootState)
        return;
    m_start = BootStates::startOf(service.bootState->file);
    m_drift = BootDrifts::of(service);
    const QString meaning = BootStateLook::meaning(service.bootState->file);
    const QString drift = BootStateLook::driftText(m_drift);
    setAccessibleName(meaning);
    setAccessibleDescription(drift);
    setToolTip(drift.isEmpty() ? meaning : meaning + u'\n' + drift);
    update();
}

void BootMark::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = QColor::fromRgba(m_drift == BootDrift::None ? Style::bootMarkColor : Style::bootDriftColor);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    switch (m_start) {
    case BootStart::Starts:
        painter.setBrush(color);
        painter.drawEllipse(box);
        break;
    case BootStart::DoesNotStart:
        painter.drawEllipse(box);
        break;
    case BootStart::Masked:
        painter.drawEllipse(box);
        painter.drawLine(box.bottomLeft(), box.topRight());
        break;
    case BootStart::Otherwise: {
        const QPointF c = box.center();
        const qreal r = box.width() / 2;
        painter.drawPolygon(QPolygonF{{c.x(), c.y() - r}, {c.x() + r, c.y()}, {c.x(), c.y() + r}, {c.x() - r, c.y()}});
        break;
    }
    case BootStart::Broken:
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.bottomLeft(), box.topRight());
        break;
    }
}
