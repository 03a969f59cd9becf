#include "screens/ServiceTile.h"

#include "screens/ServiceStateLook.h"
#include "ui/ElidedLabel.h"
#include "ui/IconButton.h"
#include "ui/LongPress.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

ServiceTile::ServiceTile(QRgb panelColor, QWidget *parent)
    : QWidget(parent)
    , m_action(new FilledButton(4, this))
    , m_name(new ElidedLabel(this))
    , m_refresh(new IconButton(MaterialIcon::Refresh, 24, tr("Refresh"), this))
    , m_offlineLayer(new QWidget(this)) {
    setObjectName(QStringLiteral("serviceTile"));
    setFixedHeight(kHeight);
    m_action->setObjectName(QStringLiteral("serviceActionButton"));
    m_action->setFixedWidth(kLeadingWidth);
    m_name->setObjectName(QStringLiteral("serviceNameLabel"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setFocusPolicy(kControlFocus); // reachable for Return and the context-menu key
    m_name->setCursor(Qt::PointingHandCursor);
    m_name->setAccessibleDescription(
        tr("Click or press Return for the status details; hold or right-click to delete this service"));
    m_refresh->setObjectName(QStringLiteral("serviceRefreshButton"));
    m_refresh->setFixedWidth(kTrailingWidth);
    m_refresh->setBackground(QColor::fromRgba(panelColor));
    connect(m_action, &FilledButton::clicked, this, &ServiceTile::actionPressed);
    connect(m_refresh, &IconButton::clicked, this, &ServiceTile::refreshPressed);
    LongPress::attach(
        m_name, [this] { emit deletionRequested(); }, [this] { emit detailsRequested(); });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kSideMargin, 4, 0, 4);
    layout->addWidget(m_action);
    layout->addWidget(m_name, 1);
    layout->addWidget(m_refresh);

    m_offlineLayer->setObjectName(QStringLiteral("offlineLayer"));
    Style::fillBackground(m_offlineLayer, Style::offlineLayerColor);
    m_offlineLayer->hide();
}

void ServiceTile::show(const ServiceStatus &service, const QDateTime &lastChanged) {
    const QString &name = service.serviceName;
    const QString buttonText = ServiceStates::buttonText(service.state);
    const QColor icon = QColor::fromRgba(ServiceStateLook::iconColor(service.state));
    const bool offline = service.state == ServiceState::Offline;
    // systemd's Active line, sudo's refusal or the rule a stored name breaks, in the words they came in.
    const QString &detail = service.detail;

    m_name->setFullText(name);
    m_action->setText(buttonText);
    m_action->setAccessibleName(buttonText.trimmed() + QStringLiteral(" ") + name);
    m_action->setAccessibleDescription(detail);
    const QString changed = lastChanged.isValid()
                                ? tr("Changed at %1").arg(QLocale().toString(lastChanged, QLocale::ShortFormat))
                                : QString();
    const QString tip =
        detail.isEmpty() || changed.isEmpty() ? QString(detail + changed) : QString(detail + u'\n' + changed);
    m_action->setToolTip(tip);
    setToolTip(tip);
    Style::colorServiceButton(m_action, ServiceStateLook::buttonColor(service.state));
    m_refresh->setColor(icon);
    const QString refresh = tr("Refresh %1").arg(name);
    m_refresh->setAccessibleName(refresh);
    m_refresh->setToolTip(refresh);
    // The grey layer takes the mouse; keyboard focus must not reach the controls beneath it either.
    for (QWidget *control : controls())
        control->setFocusPolicy(offline ? Qt::NoFocus : kControlFocus);
    m_offlineLayer->setVisible(offline);
    m_offlineLayer->raise();
}

QList<QWidget *> ServiceTile::controls() const {
    return {m_action, m_name, m_refresh};
}

void ServiceTile::setTurns(qreal turns) {
    m_refresh->setTurns(turns);
}

void ServiceTile::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The layer is in no layout, so it has to be fitted to the tile by hand.
    m_offlineLayer->setGeometry(0, 0, width(), kHeight);
}
