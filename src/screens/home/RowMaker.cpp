#include "screens/home/RowMaker.h"

#include "fleet/QuietHours.h"
#include "fleet/ServiceListGroups.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "fleet/TileTurns.h"
#include "screens/home/GroupRow.h"
#include "screens/home/ListActions.h"
#include "screens/home/ServerHeader.h"
#include "screens/tile/ServiceTile.h"
#include "ui/Style.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

QList<QWidget *> RowMaker::Row::widgets() const {
    QList<QWidget *> built;
    for (QWidget *widget :
         {static_cast<QWidget *>(header), static_cast<QWidget *>(panel), static_cast<QWidget *>(group)}) {
        if (widget)
            built.append(widget);
    }
    return built;
}

RowMaker::RowMaker(ServiceListModel *model, ListActions *actions, TileTurns *turns, int headerPadding, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_actions(actions)
    , m_turns(turns)
    , m_headerPadding(headerPadding) {}

int RowMaker::panelHeight(qsizetype serviceCount) {
    if (serviceCount <= 1)
        return 50;
    if (serviceCount == 2)
        return 100;
    return serviceCount <= 4 ? 120 : 260;
}

QString RowMaker::muteNote(const QString &serverIp, const QString &serviceName) const {
    return m_quiet ? m_quiet->note(serverIp, serviceName) : QString();
}

namespace {

std::optional<BootState> bootStateOf(const QModelIndex &service) {
    const QVariant boot = service.data(ServiceListModel::BootStateRole);
    return boot.isValid() ? std::optional(boot.value<BootState>()) : std::nullopt;
}

} // namespace

void RowMaker::showService(ServiceTile *tile, const QModelIndex &service) const {
    const QString serviceName = service.data(ServiceListModel::ServiceNameRole).toString();
    tile->show({serviceName, service.data(ServiceListModel::ServiceStateRole).value<ServiceState>(),
                service.data(ServiceListModel::DetailRole).toString(),
                service.data(ServiceListModel::DiscoveredRole).toBool(), bootStateOf(service)},
               service.data(ServiceListModel::LastChangedRole).toDateTime());
    tile->setMuteNote(muteNote(service.data(ServiceListModel::ServerIpRole).toString(), serviceName));
}

RowMaker::Row RowMaker::make(qsizetype rowIndex, QWidget *canvas) {
    Row row;
    if (ServiceListGroups::isGroupRow(m_shown->index(int(rowIndex), 0))) {
        row.group = makeGroupRow(rowIndex, canvas);
        showGroup(row.group, rowIndex);
        return row;
    }
    row.header = makeHeader(rowIndex, canvas);
    row.panel = makePanel(rowIndex, canvas);
    row.tiles = row.panel->widget()->findChildren<ServiceTile *>(Qt::FindDirectChildrenOnly);
    return row;
}

ServerHeader *RowMaker::makeHeader(qsizetype serverIndex, QWidget *canvas) {
    const QModelIndex server = m_shown->index(int(serverIndex), 0);
    const QString serverIp = server.data(ServiceListModel::ServerIpRole).toString();
    auto *header = new ServerHeader(m_headerPadding, canvas);
    header->showServer(server);
    header->setQuietHours(m_quiet);
    connect(header, &ServerHeader::deletionRequested, this,
            [this, serverIp] { emit serverDeletionRequested(serverIp); });
    connect(header, &ServerHeader::editRequested, this, [this, serverIp] { emit serverEditRequested(serverIp); });
    connect(header, &ServerHeader::unitsReloadRequested, this, [this, serverIp] { m_actions->reloadUnits(serverIp); });
    return header;
}

GroupRow *RowMaker::makeGroupRow(qsizetype rowIndex, QWidget *canvas) {
    const QString group = m_shown->index(int(rowIndex), 0).data(ServiceListGroups::GroupRole).toString();
    auto *row = new GroupRow(m_headerPadding, canvas);
    connect(row, &GroupRow::collapseToggled, this, [this, group] {
        if (auto *groups = qobject_cast<ServiceListGroups *>(m_shown))
            groups->setCollapsed(group, !groups->isCollapsed(group));
    });
    connect(row, &GroupRow::selectAllRequested, this, [this, group] { emit groupChosen(group); });
    return row;
}

void RowMaker::showGroup(GroupRow *row, qsizetype rowIndex) const {
    const auto *groups = qobject_cast<const ServiceListGroups *>(m_shown);
    const QModelIndex shown = m_shown->index(int(rowIndex), 0);
    const QString group = shown.data(ServiceListGroups::GroupRole).toString();
    if (groups && row)
        row->showGroup(group, groups->counts(group), shown.data(ServiceListGroups::GroupCollapsedRole).toBool());
}

QScrollArea *RowMaker::makePanel(qsizetype serverIndex, QWidget *canvas) {
    const QModelIndex server = m_shown->index(int(serverIndex), 0);
    const int services = m_shown->rowCount(server);
    auto *panel = new QScrollArea(canvas);
    panel->setObjectName(QStringLiteral("servicePanel"));
    panel->setFocusPolicy(Qt::NoFocus); // its tiles take the focus; the panel follows it
    panel->setFixedHeight(panelHeight(services));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setWidgetResizable(true);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->verticalScrollBar()->setStyleSheet(Style::scrollBarSheet());
    auto *tiles = new QWidget;
    tiles->setObjectName(QStringLiteral("servicePanelTiles"));
    auto *layout = new QVBoxLayout(tiles);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int j = 0; j < services; ++j)
        layout->addWidget(makeTile(m_shown->index(j, 0, server), tiles));
    layout->addStretch();
    panel->setWidget(tiles);
    Style::fillBackground(tiles, Style::panelColor);
    return panel;
}

ServiceTile *RowMaker::makeTile(const QModelIndex &service, QWidget *parent) {
    const QString serverIp = service.data(ServiceListModel::ServerIpRole).toString();
    const QString serviceName = service.data(ServiceListModel::ServiceNameRole).toString();
    auto *tile = new ServiceTile(Style::panelColor, parent);
    showService(tile, service);
    connect(tile, &ServiceTile::actionPressed, this,
            [this, serverIp, serviceName] { m_actions->toggle(serverIp, serviceName); });
    connect(tile, &ServiceTile::refreshPressed, this,
            [this, serverIp, serviceName] { m_actions->checkServiceState(serverIp, serviceName); });
    connect(tile, &ServiceTile::watchPressed, this,
            [this, serverIp, serviceName] { m_actions->watchUnit(serverIp, serviceName); });
    connect(tile, &ServiceTile::ignorePressed, this, [this, serviceName] { m_model->ignoreUnit(serviceName); });
    connect(tile, &ServiceTile::deletionRequested, this,
            [this, serverIp, serviceName] { emit serviceDeletionRequested(serverIp, serviceName); });
    connect(tile, &ServiceTile::detailsRequested, this,
            [this, serverIp, serviceName] { emit detailsRequested(serverIp, serviceName); });
    connect(tile, &ServiceTile::menuRequested, this, [this, serverIp, serviceName, tile](QPoint at) {
        m_actions->openTileMenu(serverIp, serviceName, tile, at);
    });
    connect(tile, &ServiceTile::selectRequested, this,
            [this, serverIp, serviceName](bool extend) { emit chooseRequested(serverIp, serviceName, extend); });
    tile->setSelected(m_selection && m_selection->contains({serverIp, serviceName}));
    if (const std::optional<qreal> turns = m_turns->turnsOf(serverIp, serviceName))
        tile->setTurns(*turns);
    return tile;
}
