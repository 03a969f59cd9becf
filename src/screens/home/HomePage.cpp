#include "screens/home/HomePage.h"

#include "fleet/BulkAction.h"
#include "fleet/FleetWatch.h"
#include "fleet/ListExport.h"
#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceListGroups.h"
#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"
#include "screens/bulk/AddToGroup.h"
#include "screens/bulk/SelectionBar.h"
#include "screens/home/CircularMenu.h"
#include "screens/home/FleetFilterBar.h"
#include "screens/home/FleetSummary.h"
#include "screens/home/ServiceListTitle.h"
#include "screens/prompts/DeletionDialog.h"
#include "screens/prompts/PassphraseDialogQueue.h"
#include "screens/prompts/WipeDialog.h"
#include "screens/servers/AddRemoteServer.h"
#include "screens/tile/ServiceTile.h"
#include "screens/watch/ChangeHistoryDialog.h"
#include "store/VelkoraError.h"
#include "ui/FilledButton.h"
#include "ui/HeaderBar.h"
#include "ui/IconButton.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QCoroFuture>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtConcurrent>

static QPushButton *columnLabel(const QString &text, const QString &objectName, QWidget *parent) {
    // The column heads look like buttons and take presses, but do nothing.
    auto *label = new FilledButton(text, 6, parent);
    label->setObjectName(objectName);
    Style::colorColumnHead(label);
    return label;
}

HomePage::HomePage(DataBase &store, FleetWatch &fleet, std::shared_ptr<MenuKey> menuKey, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_menuKey(std::move(menuKey))
    , m_serviceListModel(new ServiceListModel(store, &fleet, this))
    , m_filter(new ServiceListFilter(m_serviceListModel, this))
    , m_selection(new ServiceSelection(m_serviceListModel, this))
    , m_bulk(new BulkAction(m_serviceListModel, m_serviceListModel))
    , m_watchButton(new IconButton(MaterialIcon::NotificationsOff, 24, tr("Watch the servers for changes"))) {
    setObjectName(QStringLiteral("homePage"));
    Style::fillBackground(this, Style::backGroundColor);

    auto *refresh = new IconButton(MaterialIcon::Refresh, 24, tr("Refresh"));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(refresh, &IconButton::clicked, this, [this] {
        if (auto *navigator = Navigator::of(this))
            navigator->replace(QStringLiteral("HomePage"));
    });
    auto *header = new HeaderBar(refresh, tr("Velkora"), this);
    m_watchButton->setObjectName(QStringLiteral("watchButton"));
    m_watchButton->setCheckable(true);
    header->addBesideLeading(m_watchButton);
    showWatch(fleet.isOn());
    connect(m_watchButton, &IconButton::toggled, &fleet, &FleetWatch::setOn);
    connect(&fleet, &FleetWatch::onChanged, this, &HomePage::showWatch);
    auto *history = new IconButton(MaterialIcon::History, 24, tr("Changes seen by the watch"));
    history->setObjectName(QStringLiteral("watchHistoryButton"));
    header->addAtEnd(history);
    connect(history, &IconButton::clicked, this, [this, &fleet] { ChangeHistoryDialog::open(this, fleet.history()); });
    // Made in the order Tab walks them.
    auto *summary = new FleetSummary(m_serviceListModel, m_filter, this);
    m_filterBar = new FleetFilterBar(m_filter, this);

    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(ServiceTile::kSideMargin, 8, ServiceTile::kSideMargin + 10, 8);
    auto *command = columnLabel(tr("   Befehl   "), QStringLiteral("commandColumnButton"), this);
    command->setFixedWidth(ServiceTile::kLeadingWidth);
    auto *service = columnLabel(tr("Dienst"), QStringLiteral("serviceColumnButton"), this);
    auto *status = columnLabel(tr("  Status  "), QStringLiteral("statusColumnButton"), this);
    status->setFixedWidth(ServiceTile::kTrailingWidth);
    columns->addWidget(command);
    columns->addWidget(service, 1);
    columns->addWidget(status);

    m_serviceList = new ServiceListTitle(m_serviceListModel, this);
    m_serviceList->setShownModel(m_filter);
    m_serviceList->setSelection(m_selection);
    m_serviceList->setQuietHours(&fleet.quietHours());
    connect(m_filterBar, &FleetFilterBar::selectAllShownRequested, m_serviceList, &ServiceListTitle::selectAllShown);
    connect(m_filterBar, &FleetFilterBar::groupByChanged, this, [this](bool byGroup) {
        // Made when first asked for: until then no reset of the filter lays out groups nobody looks at.
        if (byGroup && !m_groups)
            m_groups = new ServiceListGroups(m_serviceListModel, m_filter, this);
        m_serviceList->setShownModel(byGroup ? static_cast<QAbstractItemModel *>(m_groups) : m_filter);
    });
    // The strip keeps the menu's corner free.
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("bottomStrip"));
    strip->setFixedHeight(80);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(ServiceTile::kSideMargin, 8,
                                    2 * CircularMenu::kMargin + CircularMenu::kButtonDiameter, 8);
    auto *selectionBar = new SelectionBar(m_selection, m_filter, m_bulk, strip);
    stripLayout->addWidget(selectionBar);
    connect(selectionBar, &SelectionBar::addToGroupRequested, this, [this](const QStringList &servers) {
        openAddToGroup(this, servers, m_serviceListModel->groupNames(),
                       [self = QPointer(this), servers](const QString &group) {
                           if (!self)
                               return;
                           try {
                               self->m_store.addToGroup(servers, group);
                           } catch (const VelkoraError &failure) {
                               warning(failure.message(), self);
                               return;
                           }
                           self->m_serviceListModel->readNamesAgain();
                           notifcation(tr("Added to %1: %2 servers.").arg(group).arg(servers.size()), self);
                       });
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(summary);
    layout->addWidget(m_filterBar);
    layout->addLayout(columns);
    layout->addWidget(m_serviceList, 1);
    layout->addWidget(strip);
    // A list with nothing in it needs neither figures nor filters.
    const auto showFleetTools = [this, summary] {
        const bool any = m_serviceListModel->rowCount() > 0;
        summary->setVisible(any);
        m_filterBar->setVisible(any);
        m_filterBar->offerGroups(m_serviceListModel->groupNames());
    };
    connect(m_serviceListModel, &QAbstractItemModel::modelReset, this, showFleetTools);
    showFleetTools();

    // From anywhere on this screen while it is on top; a dialog over it keeps its own keys.
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (Navigator::of(this) && Navigator::of(this)->top() == this && m_filterBar->isVisible())
            m_filterBar->focusSearch();
    });
    auto *escapeKey = new QShortcut(Qt::Key_Escape, this);
    escapeKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escapeKey, &QShortcut::activated, this, &HomePage::escape);

    const QList<CircularMenu::Item> items{
        {MaterialIcon::DeleteForever, tr("delete Data"), QStringLiteral("deleteDataMenuItem"),
         [this] { openWipeDialog(); }},
        {MaterialIcon::Computer, tr("configure server"), QStringLiteral("configureServerMenuItem"),
         [this] { Navigator::of(this)->push(QStringLiteral("add remote server")); }},
        {MaterialIcon::Settings, tr("Add services"), QStringLiteral("addServicesMenuItem"),
         [this] { Navigator::of(this)->push(QStringLiteral("CreateServiceStopStarter")); }},
        {MaterialIcon::VisibilityOff, tr("Ignored units"), QStringLiteral("ignoredUnitsMenuItem"),
         [this] { Navigator::of(this)->push(QStringLiteral("ignored units")); }},
        {MaterialIcon::FileDownload, tr("Export…"), QStringLiteral("exportMenuItem"), [this] { openExportDialog(); }},
    };
    new CircularMenu(m_menuKey, items, this);

    connect(m_serviceList, &ServiceListTitle::serverDeletionRequested, this, [this](const QString &serverIp) {
        showMyDialog(this, m_store, tr("This will delete the Server: "), DeletionDialog::kDeleteServer,
                     {serverIp, serverIp});
    });
    connect(m_serviceList, &ServiceListTitle::serverEditRequested, this, [this](const QString &serverIp) {
        if (auto *form =
                qobject_cast<AddRemoteServer *>(Navigator::of(this)->push(QStringLiteral("add remote server"))))
            form->editServer(serverIp);
    });
    connect(m_serviceList, &ServiceListTitle::serviceDeletionRequested, this,
            [this](const QString &serverIp, const QString &serviceName) {
                showMyDialog(this, m_store, tr("This will delete:  "), DeletionDialog::kDeleteService,
                             {serverIp, serviceName});
            });
    // A locked key's passphrase is asked over this screen; once it is gone, its surveys get none.
    m_serviceListModel->setPassphraseAsker((new PassphraseDialogQueue(this))->asker());
    m_serviceListModel->getServerListWithService();
}

void HomePage::openExportDialog() {
    auto *dialog = new QFileDialog(this, tr("Export the list"), QDir::homePath());
    dialog->setObjectName(QStringLiteral("exportFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({tr("CSV (*.csv)"), tr("JSON (*.json)")});
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(QStringLiteral("velkora-services.csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        dialog->setDefaultSuffix(filter.contains(QLatin1String("json")) ? QStringLiteral("json")
                                                                        : QStringLiteral("csv"));
    });
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { exportTo(path); });
    dialog->open();
}

QCoro::Task<> HomePage::exportTo(QString path) {
    // What the list shows at the moment the file was chosen, searches and filters applied.
    const QList<ListExport::Row> rows = ListExport::rows(*m_filter);
    QByteArray contents = ListExport::encode(rows, ListExport::formatOf(path));
    const QPointer<HomePage> alive(this);
    QFuture<QString> writing =
        QtConcurrent::run([path, contents = std::move(contents)] { return ListExport::write(path, contents); });
    const QString failure = co_await writing;
    if (!alive)
        co_return;
    if (failure.isEmpty())
        notifcation(rows.size() == 1 ? tr("Exported 1 service to %1").arg(path)
                                     : tr("Exported %1 services to %2").arg(rows.size()).arg(path),
                    this);
    else
        warning(tr("The list could not be written to %1: %2").arg(path, failure), this);
}

void HomePage::mousePressEvent(QMouseEvent *event) {
    if (CircularMenu *menu = m_menuKey->currentState())
        menu->close();
    QWidget::mousePressEvent(event);
}

void HomePage::showWatch(bool on) {
    const QSignalBlocker quiet(m_watchButton); // showing the state is not pressing the button
    m_watchButton->setChecked(on);
    m_watchButton->setGlyph(on ? MaterialIcon::NotificationsActive : MaterialIcon::NotificationsOff);
    m_watchButton->setColor(on ? QColor::fromRgba(Style::watchOnColor) : QColor(Qt::black));
    m_watchButton->setToolTip(on ? tr("Watching: a change on any server shows here within two seconds, with a desktop "
                                      "notification. Press to stop watching.")
                                 : tr("Not watching: changes show at the next refresh. Press to watch the servers "
                                      "for changes."));
}

void HomePage::escape() {
    QLineEdit *search = m_filterBar->searchField();
    if (!search->text().isEmpty() && (search->hasFocus() || m_selection->isEmpty()))
        search->clear();
    else
        m_selection->clear();
}

void HomePage::openWipeDialog() {
    if (auto *navigator = Navigator::of(this))
        navigator->pushDialog(QStringLiteral("wipe dialog"), new WipeDialog(this, m_store));
}
