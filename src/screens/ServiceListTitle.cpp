#include "screens/ServiceListTitle.h"

#include "remote/CheckServicesState.h"
#include "remote/ServiceVerdicts.h"
#include "screens/DeletionDialog.h"
#include "screens/ErrorDialogQueue.h"
#include "screens/HostKeyReview.h"
#include "screens/ScreenTask.h"
#include "screens/ServiceDetails.h"
#include "screens/ServiceStateLook.h"
#include "screens/ServiceTile.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "store/VelkoraError.h"
#include "ui/ElidedText.h"
#include "ui/LongPress.h"
#include "ui/MessageBars.h"
#include "ui/ServerErrorDialog.h"
#include "ui/Style.h"

#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QString tr(const char *text) {
    return QCoreApplication::translate("ServiceListTitle", text);
}

// Why a press on the button of a service in `state` sends nothing.
QString whyNothingIsSent(ServiceState state, const QString &serviceName, const QString &serverIp,
                         const QString &detail) {
    switch (state) {
    case ServiceState::SudoRefused:
        return tr("sudo on %1 did not run systemctl for %2: %3").arg(serverIp, serviceName, detail);
    case ServiceState::InvalidName:
        return tr("The service name \"%1\" is not sent to %2. %3")
            .arg(serviceName, serverIp, InputRules::serviceNameRule());
    default:
        return tr("The state of %1 on %2 is unknown; refresh it first. The server said: %3")
            .arg(serviceName, serverIp, detail);
    }
}

// Why a server is offline, in a word or two for its header; its dialog and tooltip have the whole text.
QString failureWord(FailureKind kind) {
    switch (kind) {
    case FailureKind::Refused:
        return tr("refused");
    case FailureKind::TimedOut:
        return tr("timed out");
    case FailureKind::LoginRefused:
        return tr("login refused");
    case FailureKind::HostKeyChanged:
        return tr("host key changed");
    case FailureKind::Keyring:
        return tr("keyring");
    case FailureKind::BadPort:
        return tr("bad port");
    case FailureKind::LostConnection:
        return tr("lost connection");
    case FailureKind::AgentUnavailable:
        return tr("no SSH agent");
    case FailureKind::AgentKeysRefused:
        return tr("agent keys refused");
    case FailureKind::KeyFileUnreadable:
        return tr("key file unreadable");
    case FailureKind::NotAPrivateKey:
        return tr("not a private key");
    case FailureKind::PassphraseWrong:
        return tr("wrong passphrase");
    case FailureKind::PassphraseNeeded:
        return tr("passphrase needed");
    case FailureKind::KeyRefused:
        return tr("key refused");
    case FailureKind::LoginPrompt:
        return tr("login question");
    case FailureKind::Other:
        break;
    }
    return tr("failed");
}

// What a list with nothing to show tells the operator to do next.
QLabel *emptyListHint(bool serversStored, QWidget *parent) {
    auto *hint = new QLabel(serversStored ? tr("<b>No services to watch yet</b><br><br>Open the menu at "
                                               "the bottom right: <i>Add services</i> chooses the "
                                               "services to watch on your servers.")
                                          : tr("<b>No servers yet</b><br><br>Open the menu at the bottom "
                                               "right: <i>configure server</i> adds a server, <i>Add "
                                               "services</i> chooses the services to watch on it."),
                            parent);
    hint->setObjectName(QStringLiteral("emptyListHintLabel"));
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setContentsMargins(24, 48, 24, 0);
    return hint;
}

} // namespace

ServiceListTitle::ServiceListTitle(DataBase &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_scroll(new QScrollArea(this))
    , m_progress(new QProgressBar(this))
    , m_errorDialogs(
          new ErrorDialogQueue(this, [this](const ServerErrorReport &report) { return errorDialogActions(report); })) {
    setObjectName(QStringLiteral("serviceList"));
    m_progress->setObjectName(QStringLiteral("surveyProgressBar"));
    m_progress->setAccessibleName(tr("Surveying the servers"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->hide();
    m_scroll->setObjectName(QStringLiteral("serviceListScrollArea"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Style::seeThrough(m_scroll); // the page's colour shows between the servers
    m_scroll->verticalScrollBar()->setStyleSheet(Style::scrollBarSheet());
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ServiceListTitle::placeRows);
    m_scroll->viewport()->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_progress);
    layout->addWidget(m_scroll, 1);
    getServerListWithService();
}

ServiceListTitle::~ServiceListTitle() = default;

// The height follows from the number of services alone, so redraw can place every server before a
// panel exists: 0 or 1 gives 50, 2 gives 100, 3 or 4 give 120, 5 or more give 260. Tiles that do
// not fit scroll inside the panel. makePanel must use the same value, or the rows would overlap or
// leave gaps.
int ServiceListTitle::panelHeight(qsizetype serviceCount) {
    if (serviceCount <= 1)
        return 50;
    if (serviceCount == 2)
        return 100;
    return serviceCount <= 4 ? 120 : 260;
}

QCoro::Task<> ServiceListTitle::getServerListWithService() {
    co_await survey(std::nullopt);
}

QCoro::Task<> ServiceListTitle::surveyServerAgain(QString address) {
    // Started now, the full survey would record this server's old failure over the new result.
    if (m_fullSurveyRunning) {
        if (!m_waitingForFullSurvey.contains(address))
            m_waitingForFullSurvey.append(address);
        co_return;
    }
    co_await survey(address);
}

QCoro::Task<> ServiceListTitle::survey(std::optional<QString> onlyServer) {
    ++m_surveysRunning;
    m_fullSurveyRunning = m_fullSurveyRunning || !onlyServer;
    m_progress->show();
    if (onlyServer)
        m_failures.remove(*onlyServer);
    else
        m_failures.clear();
    CheckServicesState::ErrorDialogOpener openDialog =
        [self = QPointer(this), survey = m_errorDialogs->beginSurvey()](const ServerErrorReport &report) {
            if (self)
                self->noteFailure(survey, report);
        };
    CheckServicesState checker(m_store);
    auto surveying = whileShown(this, onlyServer ? checker.surveyServerAgain(*onlyServer, std::move(openDialog))
                                                 : checker.serversChecker(std::move(openDialog)));
    const auto outcome = co_await std::move(surveying);
    if (!outcome)
        co_return; // the list was discarded while the survey ran
    m_progress->setVisible(--m_surveysRunning > 0);
    if (const auto *failure = std::get_if<VelkoraError>(&*outcome))
        warning(failure->message(), this);
    else
        showSnapshot(std::get<0>(*outcome));
    if (!onlyServer) {
        m_fullSurveyRunning = false;
        for (const QString &address : std::exchange(m_waitingForFullSurvey, {}))
            surveyServerAgain(address);
    }
}

void ServiceListTitle::showSnapshot(QList<ServerStatus> snapshot) {
    dropRestingAnimations();
    m_serversStored = !snapshot.isEmpty();
    snapshot.removeIf([](const ServerStatus &server) { return server.services.isEmpty(); });
    m_serversWithServices = std::move(snapshot);
    redraw();
}

// A spontaneous hide comes from the window system, as when the window is minimised, and keeps the
// widgets. A hide by the program frees them until showEvent.
void ServiceListTitle::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        dropContent();
}

// The widget already counts as visible when this event arrives, so redraw builds the list instead
// of dropping it again.
void ServiceListTitle::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_contentDropped)
        redraw();
}

void ServiceListTitle::dropContent() {
    if (m_scroll->widget())
        m_keptScroll = m_scroll->verticalScrollBar()->value(); // where the list is drawn again
    m_rows.clear();
    m_rowTops.clear();
    m_rowsCanvas = nullptr;
    if (QWidget *content = m_scroll->takeWidget())
        content->deleteLater();
    dropRestingAnimations();
    m_contentDropped = true;
}

// Running animations stay, so that a service still at work goes on turning in its next tile. Those
// at rest go, which also clears the entries of services that left the list. erase gives the next
// entry, so only the kept ones are stepped over.
void ServiceListTitle::dropRestingAnimations() {
    for (auto it = m_tileAnimations.begin(); it != m_tileAnimations.end();) {
        if (it.value()->state() == QAbstractAnimation::Running) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_tileAnimations.erase(it);
    }
}

void ServiceListTitle::noteFailure(int survey, const ServerErrorReport &report) {
    m_failures.insert(report.address, report);
    m_errorDialogs->add(survey, report);
}

// Only a report with a changed host key gets a button. The change is copied into the action
// because the report is a reference that need not live until the press, and the QPointer covers a
// list destroyed before it.
QList<ServerErrorAction> ServiceListTitle::errorDialogActions(const ServerErrorReport &report) {
    if (!report.hostKeyChange)
        return {};
    return {{tr("Review new key"), QStringLiteral("reviewKeyButton"),
             [self = QPointer(this), change = *report.hostKeyChange] {
                 if (self)
                     self->reviewHostKey(change);
             }}};
}

void ServiceListTitle::reviewHostKey(const HostKeyChange &change) {
    openHostKeyReview(this, change, [self = QPointer(this)](const QString &address) {
        if (self)
            self->surveyServerAgain(address);
    });
}

void ServiceListTitle::redraw() {
    if (!isVisible()) {
        dropContent(); // built when the list is shown again
        return;
    }
    dropContent();
    m_contentDropped = false;
    if (m_serversWithServices.isEmpty()) {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(kListMargin, kListMargin, kListMargin, kListMargin);
        layout->addWidget(emptyListHint(m_serversStored, content));
        layout->addStretch();
        m_scroll->setWidget(content);
        Style::seeThrough(m_scroll);
        return;
    }
    // Each server takes its header and its panel, so where each one lies is known before any is built.
    const int header = headerHeight();
    int top = kListMargin;
    for (const ServerStatus &server : std::as_const(m_serversWithServices)) {
        m_rowTops.append(top);
        top += header + kRowSpacing + panelHeight(server.services.size()) + kRowSpacing;
    }
    m_rowTops.append(top - kRowSpacing + kListMargin);
    m_rows.resize(m_serversWithServices.size());
    m_rowsCanvas = new QWidget;
    m_rowsCanvas->setObjectName(QStringLiteral("serviceListRows"));
    m_rowsCanvas->setMinimumHeight(m_rowTops.last());
    m_rowsCanvas->installEventFilter(this);
    m_scroll->setWidget(m_rowsCanvas);
    Style::seeThrough(m_scroll);
    m_scroll->verticalScrollBar()->setValue(m_keptScroll);
    placeRows();
}

// Measured from the list's own font, since the height is needed before a header exists. Bold and
// padding must match what makeHeader sets.
int ServiceListTitle::headerHeight() const {
    QFont bold = font();
    bold.setBold(true);
    return QFontMetrics(bold).height() + 2 * kHeaderPadding;
}

bool ServiceListTitle::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Resize || !m_rowsCanvas)
        return QWidget::eventFilter(watched, event);
    // A new width reaches the built rows here; the others get their geometry when buildRow lays
    // them out.
    if (watched == m_rowsCanvas) {
        for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
            if (m_rows.at(i).header)
                layOutRow(i);
        }
    }
    // A taller view shows more servers; the canvas itself only grows with it once the list fits.
    if (watched == m_rowsCanvas || watched == m_scroll->viewport())
        placeRows();
    return QWidget::eventFilter(watched, event);
}

// Brings the built rows in line with the scroll position. It may be called at any time and as
// often as wanted: rows that are already right are left alone.
void ServiceListTitle::placeRows() {
    if (!m_rowsCanvas)
        return;
    // Half a view more either way: a scroll step or a Tab finds its server built.
    const int viewHeight = m_scroll->viewport()->height();
    // For example, a view 600 high scrolled to 1000 covers 700 to 1900.
    const int from = m_scroll->verticalScrollBar()->value() - viewHeight / 2;
    const int to = m_scroll->verticalScrollBar()->value() + viewHeight + viewHeight / 2;
    const qsizetype firstShown = firstRowFrom(from);
    // The first server that starts at or below `to`.
    const auto endShown =
        qsizetype(std::lower_bound(m_rowTops.cbegin(), m_rowTops.cend() - 1, to) - m_rowTops.cbegin());
    // The window's focus widget, also while another window is active.
    const std::optional<qsizetype> focused = rowHolding(window()->focusWidget());
    // A row that holds the focus stays built even out of range, because deleting the focused
    // control would lose the keyboard's place in the list. A later pass drops it once the focus
    // has moved on.
    for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
        const bool wanted = i >= firstShown && i < endShown;
        if (wanted && !m_rows.at(i).header)
            buildRow(i);
        else if (!wanted && m_rows.at(i).header && focused != i)
            dropRow(i);
    }
}

// Searches the bottoms, which are the tops without the first entry, for the first one greater than
// y. With tops 10, 210 and 410, y = 210 gives server 1 and y = 209 gives server 0. A negative y
// gives 0, and a y at or past the last entry gives the number of servers, which is no valid index.
// m_rowTops must not be empty.
qsizetype ServiceListTitle::firstRowFrom(int y) const {
    // Server i lies in [m_rowTops[i], m_rowTops[i + 1]).
    return qsizetype(std::upper_bound(m_rowTops.cbegin() + 1, m_rowTops.cend(), y) - (m_rowTops.cbegin() + 1));
}

// Needs a built row. The vertical steps must repeat those redraw summed into m_rowTops; the
// panel's height was fixed in makePanel, so only the width follows the canvas.
void ServiceListTitle::layOutRow(qsizetype serverIndex) {
    const ShownRow &row = m_rows.at(serverIndex);
    const int width = m_rowsCanvas->width() - 2 * kListMargin;
    const int top = m_rowTops.at(serverIndex);
    row.header->setGeometry(kListMargin, top, width, headerHeight());
    row.panel->setGeometry(kListMargin, top + headerHeight() + kRowSpacing, width, row.panel->height());
}

// Also builds a row outside the view. The next placeRows drops it again unless it is in range or
// holds the focus by then.
ServiceListTitle::ShownRow &ServiceListTitle::builtRow(qsizetype serverIndex) {
    if (!m_rows.at(serverIndex).header)
        buildRow(serverIndex);
    return m_rows.at(serverIndex);
}

void ServiceListTitle::buildRow(qsizetype serverIndex) {
    ShownRow &row = m_rows.at(serverIndex);
    row.header = makeHeader(serverIndex);
    row.panel = makePanel(serverIndex);
    // Children are found in the order makePanel created them, which is the order of the service
    // rows; shownTile and tile use the row number as index into this list.
    row.tiles = row.panel->widget()->findChildren<ServiceTile *>(Qt::FindDirectChildrenOnly);
    layOutRow(serverIndex);
    // Widgets added to a parent that is already visible stay hidden until they are shown.
    row.header->show();
    row.panel->show();
}

void ServiceListTitle::dropRow(qsizetype serverIndex) {
    ShownRow &row = m_rows.at(serverIndex);
    // Later: a press on one of them may still be on its way out of the event loop.
    for (QWidget *widget : {static_cast<QWidget *>(row.header), static_cast<QWidget *>(row.panel)}) {
        // Hidden at once, so that the old widgets are not seen beside a rebuilt row while their
        // deletion waits.
        widget->hide();
        widget->deleteLater();
    }
    // An entry without a header counts as not built, which is what the other methods test before
    // they touch its widgets.
    row = {};
}

ElidedButton *ServiceListTitle::makeHeader(qsizetype serverIndex) {
    const ServerStatus &server = m_serversWithServices.at(serverIndex);
    const QString serverIp = server.serverIp;
    auto *header = new ElidedButton(kHeaderPadding, m_rowsCanvas);
    header->setObjectName(QStringLiteral("serverHeaderButton"));
    header->setFocusPolicy(ServiceTile::kControlFocus);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    const QString deletionHint = tr("Hold or right-click to delete this server");
    const auto failure = m_failures.constFind(serverIp);
    if (server.state == ServerState::Offline && failure != m_failures.constEnd()) {
        header->setTexts(serverIp, tr(" \u2014 ") + failureWord(failure->kind));
        header->setToolTip(failure->message);
        header->setAccessibleDescription(failure->message + QStringLiteral("\n") + deletionHint);
    } else {
        header->setTexts(serverIp);
        header->setToolTip(serverIp);
        header->setAccessibleDescription(deletionHint);
    }
    Style::colorServerHeader(header, ServiceStateLook::serverColor(server.state));
    LongPress::attach(header, [this, serverIp] { askToDeleteServer(serverIp); });
    return header;
}

QScrollArea *ServiceListTitle::makePanel(qsizetype serverIndex) {
    const QString serverIp = m_serversWithServices.at(serverIndex).serverIp;
    const QList<ServiceStatus> &services = m_serversWithServices.at(serverIndex).services;
    auto *panel = new QScrollArea(m_rowsCanvas);
    panel->setObjectName(QStringLiteral("servicePanel"));
    panel->setFocusPolicy(Qt::NoFocus); // its tiles take the focus; the panel follows it
    panel->setFixedHeight(panelHeight(services.size()));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setWidgetResizable(true);
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->verticalScrollBar()->setStyleSheet(Style::scrollBarSheet());
    auto *tiles = new QWidget;
    tiles->setObjectName(QStringLiteral("servicePanelTiles"));
    auto *layout = new QVBoxLayout(tiles);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype j = 0; j < services.size(); ++j) {
        auto *tile = new ServiceTile(Style::panelColor, tiles);
        tile->show(services.at(j));
        const QString serviceName = services.at(j).serviceName;
        connect(tile, &ServiceTile::actionPressed, this,
                [this, serverIp, serverIndex, j] { _toggleServiceTile(serverIp, serverIndex, j); });
        connect(tile, &ServiceTile::refreshPressed, this, [this, serverIndex, j] { refreshTile(serverIndex, j); });
        connect(tile, &ServiceTile::deletionRequested, this,
                [this, serverIp, serviceName] { askToDeleteService(serverIp, serviceName); });
        connect(tile, &ServiceTile::detailsRequested, this,
                [this, serverIp, serviceName] { openDetails(serverIp, serviceName); });
        if (const QVariantAnimation *turning = m_tileAnimations.value({serverIp, serviceName}))
            tile->setTurns(turning->currentValue().toReal());
        layout->addWidget(tile);
    }
    layout->addStretch();
    panel->setWidget(tiles);
    Style::fillBackground(tiles, Style::panelColor);
    return panel;
}

// Builds the row when needed and puts its header first, so the result always has at least one
// entry and callers may take first() or last().
QList<QWidget *> ServiceListTitle::tabStops(qsizetype serverIndex) {
    const ShownRow &row = builtRow(serverIndex);
    QList<QWidget *> stops{row.header};
    for (ServiceTile *tile : row.tiles) {
        for (QWidget *control : tile->controls()) {
            if (control->focusPolicy() != Qt::NoFocus)
                stops.append(control);
        }
    }
    return stops;
}

// Gives the server whose header is the widget or whose panel contains it, and nothing for a widget
// outside the canvas.
std::optional<qsizetype> ServiceListTitle::rowHolding(const QWidget *widget) const {
    if (!widget || !m_rowsCanvas || !m_rowsCanvas->isAncestorOf(widget))
        return std::nullopt;
    for (qsizetype i = 0; i < qsizetype(m_rows.size()); ++i) {
        const ShownRow &row = m_rows.at(i);
        if (row.header && (row.header == widget || row.panel->isAncestorOf(widget)))
            return i;
    }
    return std::nullopt;
}

// Qt calls this for Tab and Backtab. The list finds the next stop itself because the window's
// focus chain holds the rows in the order they were built and lacks those not yet built.
bool ServiceListTitle::focusNextPrevChild(bool next) {
    QWidget *current = QApplication::focusWidget();
    const std::optional<qsizetype> row = rowHolding(current);
    QWidget *target = nullptr;
    if (current == m_scroll && next && !m_rows.empty()) {
        target = tabStops(firstRowFrom(m_scroll->verticalScrollBar()->value())).first(); // the first in view
    } else if (row) {
        // With 5 stops, Tab on index 4 gives 5 and goes on to the next server's header; Backtab on
        // index 0 gives -1 and goes to the last control of the server before, or from the first
        // server to the scroll area. A focused widget that is no stop has index -1, so Tab takes
        // it to its row's header.
        const QList<QWidget *> stops = tabStops(*row);
        const qsizetype at = stops.indexOf(current) + (next ? 1 : -1);
        if (at >= 0 && at < stops.size())
            target = stops.at(at);
        else if (next && *row + 1 < qsizetype(m_rows.size()))
            target = tabStops(*row + 1).first();
        else if (!next && *row > 0)
            target = tabStops(*row - 1).last();
        else if (!next)
            target = m_scroll;
        else
            target = firstStopAfterTheList();
    }
    if (!target)
        return QWidget::focusNextPrevChild(next);
    // The focus is set before the scrolling, since every scroll step runs placeRows, which would
    // drop a target row out of range that does not hold the focus yet.
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (const std::optional<qsizetype> targetRow = rowHolding(target)) {
        // The panel scrolls first, so that the list then scrolls to the tile's final place. For a
        // header this call does nothing, as it is not inside the panel.
        m_rows.at(*targetRow).panel->ensureWidgetVisible(target); // within a panel of many services
        m_scroll->ensureWidgetVisible(target);
    }
    return true;
}

QWidget *ServiceListTitle::firstStopAfterTheList() const {
    // The servers' widgets are made long after the page, so the window's chain holds them anywhere:
    // what follows the list is what follows its scroll area, which was made with the page.
    QWidget *candidate = m_scroll;
    // The focus chain is a ring, so the walk normally ends back at the scroll area; the limit ends
    // it in any case. A null result leaves the step to Qt's own order.
    for (int steps = 0; steps < 100000; ++steps) {
        candidate = candidate->nextInFocusChain();
        if (candidate == m_scroll)
            return nullptr;
        if (!isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisible() &&
            candidate->isEnabled())
            return candidate;
    }
    return nullptr;
}

// Needs a drawn list and a valid server index. Servers near the end cannot reach the top of the
// view, so the value stops at the bar's maximum.
void ServiceListTitle::scrollToRow(qsizetype serverIndex) {
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(std::min(m_rowTops.at(serverIndex) - kListMargin, bar->maximum()));
    placeRows(); // also when the bar did not move
}

// Like panel and tile, this scrolls the list so that the row is built and in view. The returned
// widget lives only until the row is dropped by later scrolling or by a redraw.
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
    const ServerStatus &server = m_serversWithServices.at(serverIndex);
    return animationFor(server.serverIp, server.services.at(serviceIndex).serviceName);
}

QVariantAnimation *ServiceListTitle::animationFor(const QString &serverIp, const QString &serviceName) {
    const auto key = std::pair(serverIp, serviceName);
    if (QVariantAnimation *existing = m_tileAnimations.value(key))
        return existing;
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kTurnMilliseconds);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, key](const QVariant &turns) {
        if (ServiceTile *turning = shownTile(key.first, key.second))
            turning->setTurns(turns.toReal());
    });
    m_tileAnimations.insert(key, animation);
    return animation;
}

ServiceTile *ServiceListTitle::shownTile(const QString &serverIp, const QString &serviceName) const {
    const auto at = locate(serverIp, serviceName);
    return at && at->first < qsizetype(m_rows.size()) ? m_rows.at(at->first).tiles.value(at->second) : nullptr;
}

std::optional<std::pair<qsizetype, qsizetype>> ServiceListTitle::locate(const QString &serverIp,
                                                                        const QString &serviceName) const {
    for (qsizetype i = 0; i < m_serversWithServices.size(); ++i) {
        const ServerStatus &server = m_serversWithServices.at(i);
        if (server.serverIp != serverIp)
            continue;
        for (qsizetype j = 0; j < server.services.size(); ++j) {
            if (server.services.at(j).serviceName == serviceName)
                return std::pair(i, j);
        }
    }
    return std::nullopt;
}

std::optional<ServiceState> ServiceListTitle::shownState(const QString &serverIp, const QString &serviceName) const {
    const auto at = locate(serverIp, serviceName);
    if (!at)
        return std::nullopt;
    return m_serversWithServices.at(at->first).services.at(at->second).state;
}

bool ServiceListTitle::isWorking(const QString &serverIp, const QString &serviceName) const {
    if (m_working.contains(std::pair(serverIp, serviceName)))
        return true;
    // The icon finishes its turn after the verdict; one query per turn.
    const QVariantAnimation *turning = m_tileAnimations.value(std::pair(serverIp, serviceName));
    return turning && turning->state() == QAbstractAnimation::Running;
}

void ServiceListTitle::openDetails(const QString &serverIp, const QString &serviceName) {
    const std::optional<ServiceState> state = shownState(serverIp, serviceName);
    if (!state || *state == ServiceState::Offline)
        return; // nothing was read of an unreachable server
    openServiceDetails(this, serverIp, serviceName);
}

void ServiceListTitle::refreshTile(qsizetype serverIndex, qsizetype serviceIndex) {
    const ServerStatus &server = m_serversWithServices.at(serverIndex);
    checkServiceState(serverIndex, server.serverIp, server.services.at(serviceIndex).serviceName, serviceIndex);
}

QCoro::Task<> ServiceListTitle::checkServiceState(qsizetype, QString serverIp, QString serviceName, qsizetype) {
    try {
        co_await work(std::move(serverIp), std::move(serviceName), std::nullopt);
    } catch (const VelkoraError &) {
        // the tile keeps its look
    }
}

QCoro::Task<> ServiceListTitle::_toggleServiceTile(QString serverIp, qsizetype serverIndex, qsizetype serviceIndex) {
    const ServiceStatus shown = m_serversWithServices.at(serverIndex).services.at(serviceIndex);
    if (isWorking(serverIp, shown.serviceName))
        co_return; // the press lands while the tile works: nothing more is sent
    QString action;
    switch (ServiceStateLook::buttonAction(shown.state)) {
    case ServiceButtonAction::Start:
        action = QStringLiteral("start");
        break;
    case ServiceButtonAction::Stop:
        action = QStringLiteral("stop");
        break;
    case ServiceButtonAction::WarnNotFound:
        warning(tr("Service with name: ") + shown.serviceName + tr(" is not found in ") + serverIp +
                    tr(" control it first "),
                this);
        co_return;
    case ServiceButtonAction::Explain:
        warning(whyNothingIsSent(shown.state, shown.serviceName, serverIp, shown.detail), this);
        co_return;
    case ServiceButtonAction::Nothing:
        co_return;
    }
    try {
        co_await work(serverIp, shown.serviceName, action);
    } catch (const VelkoraError &) {
        // the tile keeps its look
    }
}

QCoro::Task<> ServiceListTitle::work(QString serverIp, QString serviceName, std::optional<QString> action) {
    const auto key = std::pair(serverIp, serviceName);
    const auto at = locate(serverIp, serviceName);
    if (!at)
        throw VelkoraError(tr("%1 on %2 is no longer in the list.").arg(serviceName, serverIp));
    if (isWorking(serverIp, serviceName))
        throw VelkoraError(tr("%1 on %2 is busy; wait for its answer.").arg(serviceName, serverIp));
    m_working.insert(key);
    // The icon turns until the verdict, however long systemd takes.
    QVariantAnimation *animation = animationFor(serverIp, serviceName);
    animation->stop();
    animation->setLoopCount(-1);
    animation->setCurrentTime(0);
    animation->start();
    emit workChanged(serverIp, serviceName);

    CheckServicesState checker(m_store);
    auto asking = whileShown(this, action ? checker.statusStartStopService(serverIp, serviceName, *action)
                                          : checker.serviceState(serverIp, serviceName));
    const auto outcome = co_await std::move(asking);
    if (!outcome)
        co_return; // the list was discarded while the server answered
    m_working.remove(key);
    const auto *failure = std::get_if<VelkoraError>(&*outcome); // on failure the tile keeps its look
    // The list may have been drawn again meanwhile: find the tile anew.
    if (const auto now = locate(serverIp, serviceName)) {
        if (!failure)
            updateTile(now->first, now->second, std::get<0>(*outcome));
        QVariantAnimation *turning = animationFor(serverIp, serviceName);
        if (turning->state() == QAbstractAnimation::Running) {
            turning->setLoopCount(turning->currentLoop() + 1); // ends with the turn under way
            // The tile takes presses again once the icon rests.
            connect(
                turning, &QAbstractAnimation::finished, this,
                [this, serverIp, serviceName] { emit workChanged(serverIp, serviceName); }, Qt::SingleShotConnection);
        } else {
            turning->setLoopCount(1);
            turning->setCurrentTime(0);
            turning->start();
        }
    }
    emit workChanged(serverIp, serviceName);
    if (failure)
        throw *failure;
}

void ServiceListTitle::updateTile(qsizetype serverIndex, qsizetype serviceIndex,
                                  const ServiceVerdicts::Verdict &verdict) {
    if (verdict.state == ServiceState::Unknown)
        return; // an answer that says nothing known leaves the tile as it was
    ServiceStatus &service = m_serversWithServices[serverIndex].services[serviceIndex];
    service.state = verdict.state;
    service.detail = ServiceStates::carriesDetail(verdict.state) ? verdict.detail : QString();
    if (ServiceTile *shown = shownTile(m_serversWithServices.at(serverIndex).serverIp, service.serviceName))
        shown->show(service); // a hidden list shows it when it is drawn again
}

void ServiceListTitle::askToDeleteServer(const QString &serverIp) {
    showMyDialog(this, m_store, tr("This will delete the Server: "), DeletionDialog::kDeleteServer,
                 {serverIp, serverIp});
}

void ServiceListTitle::askToDeleteService(const QString &serverIp, const QString &serviceName) {
    showMyDialog(this, m_store, tr("This will delete:  "), DeletionDialog::kDeleteService, {serverIp, serviceName});
}
