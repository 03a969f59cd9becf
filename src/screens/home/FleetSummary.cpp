#include "screens/home/FleetSummary.h"

#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceListModel.h"
#include "screens/tile/ServiceStateLook.h"
#include "ui/PayloadCollection.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr int kDot = 8;

struct FigureLook {
    const char *objectName;
    QRgb dot;
};

// The dot of each figure is the colour its tiles' icons show.
FigureLook lookOf(FleetFigure figure) {
    switch (figure) {
    case FleetFigure::ServersOnline:
        return {"serversOnlineButton", ServiceStateLook::serverColor(ServerState::Online)};
    case FleetFigure::ServersOffline:
        return {"serversOfflineButton", ServiceStateLook::serverColor(ServerState::Offline)};
    case FleetFigure::ServicesRunning:
        return {"servicesRunningButton", ServiceStateLook::iconColor(ServiceState::Active)};
    case FleetFigure::ServicesStopped:
        return {"servicesStoppedButton", ServiceStateLook::iconColor(ServiceState::Inactive)};
    case FleetFigure::ServicesFailed:
        return {"servicesFailedButton", ServiceStateLook::iconColor(ServiceState::Failed)};
    case FleetFigure::ServicesOther:
        break;
    case FleetFigure::UnitsNotWatched:
        return {"unitsNotWatchedButton", ServiceStateLook::iconColor(ServiceState::Failed)};
    case FleetFigure::ServicesRunningDisabled:
        return {"servicesRunningDisabledButton", ServiceStateLook::iconColor(ServiceState::Active)};
    }
    return {"servicesOtherButton", PayloadCollection::blockedServiceStateColor};
}

QIcon dot(QRgb color) {
    QPixmap pixmap(kDot, kDot);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawEllipse(pixmap.rect());
    return QIcon(pixmap);
}

} // namespace

FleetSummary::FleetSummary(ServiceListModel *model, ServiceListFilter *filter, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_filter(filter) {
    setObjectName(QStringLiteral("fleetSummary"));
    setStyleSheet(Style::chipSheet());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 2);
    layout->setSpacing(3);
    for (const FleetFigure figure : FleetCounts::kFigures) {
        const FigureLook look = lookOf(figure);
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(look.objectName));
        button->setCheckable(true);
        button->setIcon(dot(look.dot));
        button->setIconSize(QSize(kDot, kDot));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this,
                [this, figure](bool checked) { m_filter->setFigure(checked ? std::optional(figure) : std::nullopt); });
        m_buttons.at(size_t(figure)) = button;
        if (figure == FleetFigure::ServicesRunning)
            layout->addSpacing(6); // servers, then services
        layout->addWidget(button);
    }
    layout->addStretch();

    connect(m_model, &QAbstractItemModel::modelReset, this, &FleetSummary::recount);
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(ServiceListModel::ServiceStateRole) ||
                    roles.contains(ServiceListModel::BootStateRole))
                    recount();
            });
    connect(m_filter, &ServiceListFilter::shownChanged, this, &FleetSummary::showFilter);
    recount();
}

void FleetSummary::recount() {
    const FleetCounts counts = FleetCounts::of(m_model->serversWithServices());
    if (counts == m_counts)
        return;
    m_counts = counts;
    for (const FleetFigure figure : FleetCounts::kFigures) {
        const int n = counts.value(figure);
        QString text;
        QString name;
        switch (figure) {
        case FleetFigure::ServersOnline:
            text = tr("%1 online").arg(n);
            name = tr("Show only the %1 servers online").arg(n);
            break;
        case FleetFigure::ServersOffline:
            text = tr("%1 offline").arg(n);
            name = tr("Show only the %1 servers offline").arg(n);
            break;
        case FleetFigure::ServicesRunning:
            text = tr("%1 running").arg(n);
            name = tr("Show only the %1 services running").arg(n);
            break;
        case FleetFigure::ServicesStopped:
            text = tr("%1 stopped").arg(n);
            name = tr("Show only the %1 services stopped").arg(n);
            break;
        case FleetFigure::ServicesFailed:
            text = tr("%1 failed").arg(n);
            name = tr("Show only the %1 services failed").arg(n);
            break;
        case FleetFigure::ServicesOther:
            text = tr("%1 other").arg(n);
            name = tr("Show only the %1 other services: changing, not found, refused, invalid, unknown or on an "
                      "unreachable server")
                       .arg(n);
            break;
        case FleetFigure::UnitsNotWatched:
            text = tr("%1 failed, not watched").arg(n);
            name = tr("Show only the %1 failed units found on the servers that are not watched").arg(n);
            break;
        case FleetFigure::ServicesRunningDisabled:
            text = tr("%1 running but disabled").arg(n);
            name = tr("Show only the %1 services running that the server does not start at boot").arg(n);
            break;
        }
        QPushButton *shown = button(figure);
        // A fleet where nothing unwatched failed and nothing runs disabled shows the summary it always showed.
        if (figure == FleetFigure::UnitsNotWatched || figure == FleetFigure::ServicesRunningDisabled)
            shown->setVisible(n > 0 || shown->isChecked());
        shown->setText(text);
        shown->setAccessibleName(name);
        shown->setToolTip(name);
    }
}

void FleetSummary::showFilter() {
    for (const FleetFigure figure : FleetCounts::kFigures)
        button(figure)->setChecked(m_filter->figure() == figure);
}
