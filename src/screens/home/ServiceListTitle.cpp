#include "screens/home/ServiceListTitle.h"

#include "fleet/QuietHours.h"
#include "fleet/ServiceListGroups.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "fleet/TileTurns.h"
#include "screens/home/GroupRow.h"
#include "screens/home/ListActions.h"
#include "screens/home/RowMaker.h"
#include "screens/home/ServerHeader.h"
#include "screens/home/TabPath.h"
#include "screens/prompts/ErrorDialogQueue.h"
#include "screens/tile/ServiceTile.h"
#include "screens/unit/ServiceDetails.h"
#include "ui/ElidedButton.h"
#include "ui/MessageBars.h"
#include "ui/RowWindow.h"
#include "ui/ServerErrorDialog.h"
#include "ui/Style.h"

#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

ServiceListTitle::ServiceListTitle(ServiceListModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scroll(new QScrollArea(this))
    , m_progress(new QProgressBar(this))
    , m_actions(new ListActions(model, this))
    , m_errorDialogs(new ErrorDialogQueue(
          this, [this](const ServerErrorReport &report) { return m_actions->errorDialogActions(report); },
          [this](const QString &address) { return m_model->serverName(address); }))
    , m_turns(new TileTurns(this))
    , m_window(new RowWindow(this))
    , m_maker(new RowMaker(model, m_actions, m_turns, kHeaderPadding, this))
    , m_tabPath(std::make_unique<TabPath>(this, m_scroll, m_window, m_rows)) {
    setObjectName(QStringLiteral("serviceList"));
    m_progress->setObjectName(QStringLiteral("surveyProgressBar"));
    m_progress->setAccessibleName(tr("Surveying the servers"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->setVisible(m_model->isSurveying());
    m_scroll->setObjectName(QStringLiteral("serviceListScrollArea"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Style::seeThrough(m_scroll); // the page's colour shows between the servers
    m_scroll->verticalScrollBar()->setStyleSheet(Style::scrollBarSheet());
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ServiceListTitle::placeRows);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_actions, &ListActions::serviceDeletionRequested, this, &ServiceListTitle::serviceDeletionRequested);
    connect(m_maker, &RowMaker::serviceDeletionRequested, this, &ServiceListTitle::serviceDeletionRequested);
    connect(m_maker, &RowMaker::serverDeletionRequested, this, &ServiceListTitle::serverDeletionRequested);
    connect(m_maker, &RowMaker::serverEditRequested, this, &ServiceListTitle::serverEditRequested);
    connect(m_maker, &RowMaker::detailsRequested, this, &ServiceListTitle::openDetails);
    connect(m_maker, &RowMaker::chooseRequested, this, &ServiceListTitle::choose);
    connect(m_maker, &RowMaker::groupChosen, this, &ServiceListTitle::chooseGroup);
    connect(m_window, &RowWindow::entered, this, &ServiceListTitle::buildRow);
    connect(m_window, &RowWindow::left, this, &ServiceListTitle::dropRow);
    connect(m_turns, &TileTurns::turned, this,
            [this](const QString &serverIp, const QString &serviceName, qreal turns) {
                for (ServiceTile *turning : shownTiles(serverIp, serviceName))
                    turning->setTurns(turns);
            });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_progress);
    layout->addWidget(m_scroll, 1);

    connect(m_model, &ServiceListModel::surveyingChanged, m_progress, &QWidget::setVisible);
    connect(m_model, &ServiceListModel::serverUnreachable, m_errorDialogs, &ErrorDialogQueue::add);
    connect(m_model, &ServiceListModel::surveyFailed, this, [this](const QString &message) { warning(message, this); });
    setShownModel(model);
    // Drawn when the model has its first snapshot: until the survey answers, the list is empty, without
    // the hint for an empty store.
    auto *chooseAll = new QShortcut(QKeySequence::SelectAll, this);
    chooseAll->setContext(Qt::WidgetWithChildrenShortcut);
    connect(chooseAll, &QShortcut::activated, this, &ServiceListTitle::selectAllShown);
}

void ServiceListTitle::setShownModel(QAbstractItemModel *shown) {
    for (const QMetaObject::Connection &connection : std::as_const(m_shownConnections))
        disconnect(connection);
    m_shown = shown;
    m_maker->setShownModel(shown);
    // Rows that come, go or move change where every server below them lies: the list is placed anew.
    m_shownConnections = {
        connect(m_shown, &QAbstractItemModel::modelReset, this, &ServiceListTitle::redraw),
        connect(m_shown, &QAbstractItemModel::layoutChanged, this, &ServiceListTitle::redraw),
        connect(m_shown, &QAbstractItemModel::rowsInserted, this, &ServiceListTitle::redraw),
        connect(m_shown, &QAbstractItemModel::rowsRemoved, this, &ServiceListTitle::redraw),
        connect(m_shown, &QAbstractItemModel::rowsMoved, this, &ServiceListTitle::redraw),
        connect(m_shown, &QAbstractItemModel::dataChanged, this, &ServiceListTitle::showChanges),
    };
    if (m_scroll->widget()) // drawn already; until then the list waits for the model's first snapshot
        redraw();
}

void ServiceListTitle::setSelection(ServiceSelection *selection) {
    m_selection = selection;
    m_maker->setSelection(selection);
    connect(m_selection, &ServiceSelection::changed, this, &ServiceListTitle::markSelected);
}

void ServiceListTitle::setQuietHours(QuietHours *quiet) {
    m_quiet = quiet;
    m_maker->setQuietHours(quiet);
    connect(m_quiet, &QuietHours::mutesChanged, this, &ServiceListTitle::showMutes);
    showMutes();
}

void ServiceListTitle::showMutes() {
    for (size_t at = 0; at < m_rows.size(); ++at) {
        const RowMaker::Row &row = m_rows.at(at);
        if (!row.header)
            continue;
        row.header->setQuietHours(m_quiet);
        const QModelIndex server = m_shown->index(int(at), 0);
        const QString serverIp = server.data(ServiceListModel::ServerIpRole).toString();
        for (qsizetype j = 0; j < row.tiles.size(); ++j) {
            const QString serviceName =
                m_shown->index(int(j), 0, server).data(ServiceListModel::ServiceNameRole).toString();
            row.tiles.at(j)->setMuteNote(m_maker->muteNote(serverIp, serviceName));
        }
    }
}

void ServiceListTitle::markSelected(const QList<std::pair<QString, QString>> &services) {
    for (const auto &[serverIp, serviceName] : services) {
        for (ServiceTile *tile : shownTiles(serverIp, serviceName))
            tile->setSelected(m_selection->contains({serverIp, serviceName}));
    }
}

void ServiceListTitle::choose(const QString &serverIp, const QString &serviceName, bool extend) {
    if (!m_selection)
        return;
    const QString leftOut = extend ? m_selection->extendTo({serverIp, serviceName}, *m_shown)
                                   : m_selection->toggle({serverIp, serviceName});
    if (!leftOut.isEmpty())
        warning(leftOut, this);
}

void ServiceListTitle::chooseGroup(const QString &group) {
    const auto *groups = qobject_cast<ServiceListGroups *>(m_shown);
    if (!m_selection || !groups)
        return;
    // What the filter shows: a collapsed group's servers too.
    if (const QString leftOut = m_selection->selectGroup(*groups->sourceModel(), group); !leftOut.isEmpty())
        warning(leftOut, this);
}

void ServiceListTitle::selectAllShown() {
    if (!m_selection)
        return;
    if (const QString leftOut = m_selection->selectAll(*m_shown); !leftOut.isEmpty())
        warning(leftOut, this);
}

ServiceListTitle::~ServiceListTitle() = default;

int ServiceListTitle::panelHeight(qsizetype serviceCount) {
    return RowMaker::panelHeight(serviceCount);
}

void ServiceListTitle::showChanges(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                   const QList<int> &roles) {
    const auto changed = [&roles](int role) { return roles.isEmpty() || roles.contains(role); };
    const QModelIndex server = topLeft.parent();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (!server.isValid()) { // a server's own data: its state, why it failed; a group's figures
            if (const auto at = size_t(row); at < m_rows.size() && m_rows.at(at).header)
                m_rows.at(at).header->showServer(m_shown->index(row, 0));
            else if (at < m_rows.size() && m_rows.at(at).group)
                m_maker->showGroup(m_rows.at(at).group, row);
            continue;
        }
        const QModelIndex service = m_shown->index(row, 0, server);
        const QString serverIp = service.data(ServiceListModel::ServerIpRole).toString();
        const QString serviceName = service.data(ServiceListModel::ServiceNameRole).toString();
        if (changed(ServiceListModel::ServiceStateRole) || changed(ServiceListModel::DetailRole) ||
            changed(ServiceListModel::LastChangedRole) || changed(ServiceListModel::DiscoveredRole) ||
            changed(ServiceListModel::BootStateRole)) {
            for (ServiceTile *tile : shownTiles(serverIp, serviceName))
                m_maker->showService(tile, service);
        }
        if (changed(ServiceListModel::WorkingRole))
            m_turns->showWorking(serverIp, serviceName, service.data(ServiceListModel::WorkingRole).toBool());
    }
}

void ServiceListTitle::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        dropContent();
}

void ServiceListTitle::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_contentDropped)
        redraw();
}

void ServiceListTitle::dropContent() {
    if (m_scroll->widget())
        m_keptScroll = m_scroll->verticalScrollBar()->value(); // where the list is drawn again
    m_rows.clear();
    m_window->clear();
    m_rowOfServer.clear();
    m_rowsCanvas = nullptr;
    if (QWidget *content = m_scroll->takeWidget())
        content->deleteLater();
    m_turns->dropResting();
    m_contentDropped = true;
}

void ServiceListTitle::redraw() {
    if (!isVisible()) {
        dropContent(); // built when the list is shown again
        return;
    }
    dropContent();
    m_contentDropped = false;
    const int servers = m_shown->rowCount();
    if (servers == 0) {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(kListMargin, kListMargin, kListMargin, kListMargin);
        layout->addWidget(emptyListHint(content));
        layout->addStretch();
        m_scroll->setWidget(content);
        Style::seeThrough(m_scroll);
        return;
    }
    // Each server takes its header and its panel, and a group's row a header's height, so where each one
    // lies is known before any is built.
    const int header = headerHeight();
    QList<int> heights;
    for (int i = 0; i < servers; ++i) {
        const QModelIndex server = m_shown->index(i, 0);
        if (ServiceListGroups::isGroupRow(server)) {
            heights.append(header);
            continue;
        }
        m_rowOfServer.insert(server.data(ServiceListModel::ServerIpRole).toString(), i);
        heights.append(header + kRowSpacing + panelHeight(m_shown->rowCount(server)));
    }
    m_window->setHeights(heights, kListMargin, kRowSpacing);
    m_rows.resize(size_t(servers));
    m_rowsCanvas = new QWidget;
    m_rowsCanvas->setObjectName(QStringLiteral("serviceListRows"));
    m_rowsCanvas->setMinimumHeight(m_window->height());
    m_rowsCanvas->installEventFilter(this);
    m_scroll->setWidget(m_rowsCanvas);
    Style::seeThrough(m_scroll);
    m_scroll->verticalScrollBar()->setValue(m_keptScroll);
    placeRows();
}

int ServiceListTitle::headerHeight() const {
    QFont bold = font();
    bold.setBold(true);
    return QFontMetrics(bold).height() + 2 * kHeaderPadding;
}

bool ServiceListTitle::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Resize || !m_rowsCanvas)
        return QWidget::eventFilter(watched, event);
    if (watched == m_rowsCanvas) {
        for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
            if (m_rows.at(i).isBuilt())
                layOutRow(i);
        }
    }
    // A taller view shows more servers; the canvas itself only grows with it once the list fits.
    if (watched == m_rowsCanvas || watched == m_scroll->viewport())
        placeRows();
    return QWidget::eventFilter(watched, event);
}

void ServiceListTitle::placeRows() {
    if (!m_rowsCanvas)
        return;
    // The window's focus widget, also while another window is active, keeps its server built.
    m_window->place(m_scroll->verticalScrollBar()->value(), m_scroll->viewport()->height(),
                    m_tabPath->rowHolding(window()->focusWidget()));
}

void ServiceListTitle::layOutRow(qsizetype serverIndex) {
    const RowMaker::Row &row = m_rows.at(serverIndex);
    const int width = m_rowsCanvas->width() - 2 * kListMargin;
    const int top = m_window->top(serverIndex);
    if (row.group) {
        row.group->setGeometry(kListMargin, top, width, headerHeight());
        return;
    }
    row.header->setGeometry(kListMargin, top, width, headerHeight());
    row.panel->setGeometry(kListMargin, top + headerHeight() + kRowSpacing, width, row.panel->height());
}

void ServiceListTitle::buildRow(qsizetype serverIndex) {
    RowMaker::Row &row = m_rows.at(serverIndex);
    row = m_maker->make(serverIndex, m_rowsCanvas);
    layOutRow(serverIndex);
    for (QWidget *widget : row.widgets())
        widget->show();
}

void ServiceListTitle::dropRow(qsizetype serverIndex) {
    RowMaker::Row &row = m_rows.at(serverIndex);
    // Later: a press on one of them may still be on its way out of the event loop.
    for (QWidget *widget : row.widgets()) {
        widget->hide();
        widget->deleteLater();
    }
    row = {};
}

bool ServiceListTitle::focusNextPrevChild(bool next) {
    return m_tabPath->step(next) || QWidget::focusNextPrevChild(next);
}

void ServiceListTitle::scrollToRow(qsizetype serverIndex) {
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(std::min(m_window->top(serverIndex) - kListMargin, bar->maximum()));
    placeRows(); // also when the bar did not move
}

ElidedButton *ServiceListTitle::header(qsizetype serverIndex) {
    scrollToRow(serverIndex);
    return m_rows.at(serverIndex).header;
}

QScrollArea *ServiceListTitle::panel(qsizetype serverIndex) {
    scrollToRow(serverIndex);
    return m_rows.at(serverIndex).panel;
}

ServiceTile *ServiceListTitle::tile(qsizetype serverIndex, qsizetype serviceIndex) {
    scrollToRow(serverIndex);
    return m_rows.at(serverIndex).tiles.at(serviceIndex);
}

QVariantAnimation *ServiceListTitle::tileAnimation(qsizetype serverIndex, qsizetype serviceIndex) {
    const QModelIndex service = m_shown->index(int(serviceIndex), 0, m_shown->index(int(serverIndex), 0));
    return m_turns->of(service.data(ServiceListModel::ServerIpRole).toString(),
                       service.data(ServiceListModel::ServiceNameRole).toString());
}

QList<ServiceTile *> ServiceListTitle::shownTiles(const QString &serverIp, const QString &serviceName) const {
    QList<ServiceTile *> tiles;
    for (auto row = m_rowOfServer.constFind(serverIp); row != m_rowOfServer.cend() && row.key() == serverIp; ++row) {
        if (!m_rows.at(size_t(*row)).header)
            continue;
        const QModelIndex server = m_shown->index(int(*row), 0);
        for (int j = 0; j < m_shown->rowCount(server); ++j) {
            if (m_shown->index(j, 0, server).data(ServiceListModel::ServiceNameRole).toString() == serviceName) {
                if (ServiceTile *tile = m_rows.at(size_t(*row)).tiles.value(j))
                    tiles.append(tile);
                break;
            }
        }
    }
    return tiles;
}

void ServiceListTitle::openDetails(const QString &serverIp, const QString &serviceName) {
    const std::optional<ServiceStatus> service = m_model->service(serverIp, serviceName);
    if (!service || service->state == ServiceState::Offline)
        return; // nothing was read of an unreachable server
    openServiceDetails(this, m_model, serverIp, serviceName, m_quiet);
}

QCoro::Task<> ServiceListTitle::checkServiceState(QString serverIp, QString serviceName) {
    return m_actions->checkServiceState(std::move(serverIp), std::move(serviceName));
}

QCoro::Task<> ServiceListTitle::_toggleServiceTile(QString serverIp, QString serviceName) {
    return m_actions->toggle(std::move(serverIp), std::move(serviceName));
}

void ServiceListTitle::runAction(const QString &serverIp, const QString &serviceName, ServiceAction action) {
    m_actions->runAction(serverIp, serviceName, action);
}

QCoro::Task<> ServiceListTitle::reloadUnits(QString serverIp) {
    return m_actions->reloadUnits(std::move(serverIp));
}

QLabel *ServiceListTitle::emptyListHint(QWidget *parent) const {
    QString text;
    if (m_model->rowCount() > 0)
        text = tr("<b>Nothing matches</b><br><br>No server or service matches the search and the filters; "
                  "<i>Show all</i> above clears them.");
    else if (m_model->hasServers())
        text = tr("<b>No services to watch yet</b><br><br>Open the menu at the bottom right: <i>Add services</i> "
                  "chooses the services to watch on your servers.");
    else
        text = tr("<b>No servers yet</b><br><br>Open the menu at the bottom right: <i>configure server</i> adds a "
                  "server, <i>Add services</i> chooses the services to watch on it.");
    auto *hint = new QLabel(text, parent);
    hint->setObjectName(QStringLiteral("emptyListHintLabel"));
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setContentsMargins(24, 48, 24, 0);
    return hint;
}
