#include "screens/bulk/SelectionBar.h"

#include "fleet/BulkAction.h"
#include "fleet/ServiceListFilter.h"
#include "fleet/ServiceSelection.h"
#include "screens/bulk/BulkConfirmation.h"
#include "screens/bulk/BulkResults.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The servers of a batch named in the progress; more are counted.
constexpr int kServersNamed = 3;

} // namespace

SelectionBar::SelectionBar(ServiceSelection *selection, ServiceListFilter *filter, BulkAction *bulk, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_filter(filter)
    , m_bulk(bulk)
    , m_count(new QLabel(this))
    , m_running(new QWidget(this))
    , m_progress(new QProgressBar(m_running))
    , m_batch(new QLabel(this)) {
    setObjectName(QStringLiteral("selectionBar"));
    setStyleSheet(Style::chipSheet());
    m_count->setObjectName(QStringLiteral("selectionCountLabel"));
    Style::colorText(m_count, Style::textColorWhite);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(m_count, 1);
    struct Action {
        ServiceAction action;
        QString text;
        const char *objectName;
    };
    // Enabling and disabling on many change the boot state alone: Start and Stop are beside them for now.
    const std::array actions{Action{ServiceAction::Start, tr("Start"), "bulkStartButton"},
                             Action{ServiceAction::Stop, tr("Stop"), "bulkStopButton"},
                             Action{ServiceAction::Restart, tr("Restart"), "bulkRestartButton"},
                             Action{ServiceAction::Enable, tr("Enable"), "bulkEnableButton"},
                             Action{ServiceAction::Disable, tr("Disable"), "bulkDisableButton"},
                             Action{ServiceAction::ResetFailed, tr("Reset failed"), "bulkResetFailedButton"},
                             Action{ServiceAction::Reload, tr("Reload"), "bulkReloadButton"}};
    // What changes the running state on the first row, the rest below it: one row is too narrow for all.
    auto *more = new QHBoxLayout;
    more->setSpacing(4);
    more->addStretch();
    for (const auto &[action, text, objectName] : actions) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(objectName));
        button->setAccessibleDescription(tr("Asks to confirm, then acts on every chosen service"));
        connect(button, &QPushButton::clicked, this, [this, action] { confirmAndRun(action); });
        m_actions.append(button);
        const bool runningState =
            action == ServiceAction::Start || action == ServiceAction::Stop || action == ServiceAction::Restart;
        (runningState ? row : more)->addWidget(button);
    }
    auto *addToGroup = new QPushButton(tr("Add to group…"), this);
    addToGroup->setObjectName(QStringLiteral("addToGroupButton"));
    addToGroup->setAccessibleDescription(tr("Files the servers of the chosen services under a group"));
    connect(addToGroup, &QPushButton::clicked, this, [this] {
        QStringList servers;
        for (const ServiceSelection::Key &key : m_selection->inListOrder()) {
            if (!servers.contains(key.first))
                servers.append(key.first);
        }
        if (!servers.isEmpty())
            emit addToGroupRequested(servers);
    });
    m_actions.append(addToGroup);
    row->addWidget(addToGroup);
    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName(QStringLiteral("clearSelectionButton"));
    clear->setAccessibleName(tr("Clear the selection"));
    clear->setToolTip(tr("Clear the selection (Escape)"));
    connect(clear, &QPushButton::clicked, m_selection, &ServiceSelection::clear);
    row->addWidget(clear);

    m_progress->setObjectName(QStringLiteral("bulkProgressBar"));
    auto *cancel = new QPushButton(tr("Cancel"), m_running);
    cancel->setObjectName(QStringLiteral("cancelBulkButton"));
    cancel->setAccessibleDescription(tr("Starts no further service; those under way end as they would"));
    connect(cancel, &QPushButton::clicked, m_bulk, &BulkAction::cancel);
    auto *running = new QHBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->addWidget(m_progress, 1);
    running->addWidget(cancel);

    m_batch->setObjectName(QStringLiteral("bulkBatchLabel"));
    m_batch->setTextFormat(Qt::PlainText);
    Style::colorText(m_batch, Style::textColorWhite);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(row);
    layout->addLayout(more);
    layout->addWidget(m_batch);
    layout->addWidget(m_running);
    layout->addStretch();

    connect(m_selection, &ServiceSelection::changed, this, &SelectionBar::showSelection);
    connect(m_filter, &ServiceListFilter::shownChanged, this, &SelectionBar::showSelection);
    connect(m_bulk, &BulkAction::progressed, this, &SelectionBar::showProgress);
    connect(m_bulk, &BulkAction::finished, this, [this] {
        showProgress();
        m_resultsWaiting = true;
        openResultsWhenOnTop();
    });
    showProgress();
}

void SelectionBar::showSelection() {
    setVisible(!m_selection->isEmpty() || m_bulk->isRunning());
    const QList<ServiceSelection::Key> chosen = m_selection->inListOrder();
    const auto hidden = std::count_if(chosen.cbegin(), chosen.cend(), [this](const ServiceSelection::Key &key) {
        return !m_filter->shows(key.first, key.second);
    });
    m_count->setText(hidden > 0 ? tr("%1 selected (%2 hidden)").arg(chosen.size()).arg(hidden)
                                : tr("%1 selected").arg(chosen.size()));
    m_count->setToolTip(hidden > 0 ? tr("%1 of the chosen services are hidden by the filters").arg(hidden) : QString());
    for (QPushButton *button : std::as_const(m_actions))
        button->setEnabled(!chosen.isEmpty() && !m_bulk->isRunning());
}

void SelectionBar::showProgress() {
    m_running->setVisible(m_bulk->isRunning());
    m_progress->setRange(0, int(m_bulk->total()));
    m_progress->setValue(m_bulk->ended());
    m_progress->setFormat(BulkAction::texts(m_bulk->action()).progress);
    m_progress->setAccessibleName(m_progress->text());
    const int batch = m_bulk->batch();
    m_batch->setVisible(m_bulk->isRunning() && m_bulk->batching() && batch >= 0);
    if (m_bulk->batching() && batch >= 0) {
        const QStringList servers = m_bulk->plan().batches.at(batch).servers;
        const QString shown = servers.size() > kServersNamed ? tr("%1 and %2 more")
                                                                   .arg(servers.first(kServersNamed).join(tr(", ")))
                                                                   .arg(servers.size() - kServersNamed)
                                                             : servers.join(tr(", "));
        m_batch->setText(tr("Batch %1 of %2: %3").arg(batch + 1).arg(m_bulk->plan().batches.size()).arg(shown));
    }
    showSelection();
}

void SelectionBar::confirmAndRun(ServiceAction action) {
    const QList<ServiceSelection::Key> services = m_selection->inListOrder();
    if (services.isEmpty() || m_bulk->isRunning())
        return;
    openBulkConfirmation(
        this, action, services,
        [bulk = QPointer(m_bulk), action, services](BulkAction::Pace pace, std::optional<RollingOptions> batches) {
            if (!bulk)
                return;
            if (batches)
                bulk->runInBatches(action, services, *batches);
            else
                bulk->run(action, services, pace);
        });
}

void SelectionBar::openResultsWhenOnTop() {
    Navigator *navigator = Navigator::of(this);
    if (!m_resultsWaiting || !navigator)
        return;
    QWidget *top = navigator->top();
    if (!top || !top->isAncestorOf(this)) {
        if (!m_waitForTop)
            m_waitForTop = connect(navigator, &Navigator::stackChanged, this, [this] {
                // Deferred: the route that changed the stack is placed first.
                QTimer::singleShot(0, this, &SelectionBar::openResultsWhenOnTop);
            });
        return;
    }
    disconnect(std::exchange(m_waitForTop, {}));
    m_resultsWaiting = false;
    openBulkResults(this, *m_bulk, [bulk = QPointer(m_bulk)] {
        if (bulk)
            bulk->retry();
    });
}
