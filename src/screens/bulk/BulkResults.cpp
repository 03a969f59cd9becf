#include "screens/bulk/BulkResults.h"

#include "fleet/BulkAction.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/PayloadCollection.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kTreeHeight = 260;
// Wide enough for the title on one line and a verdict with systemd's words beside it.
constexpr int kResultsWidth = 440;

QString mark(BulkAction::Ending ending) {
    switch (ending) {
    case BulkAction::Ending::Done:
        return QStringLiteral("\u2713"); // ✓
    case BulkAction::Ending::Failed:
        return QStringLiteral("\u2717"); // ✗
    case BulkAction::Ending::NotStarted:
        break;
    }
    return QStringLiteral("\u2013"); // –
}

} // namespace

BulkResults::BulkResults(const BulkAction &run, std::function<void()> retry) {
    setObjectName(QStringLiteral("bulkResults"));
    int done = 0;
    int failed = 0;
    // Per server, in the run's order, its services' results.
    QList<std::pair<QString, QList<BulkAction::Result>>> servers;
    for (const BulkAction::Result &result : run.results()) {
        done += result.ending == BulkAction::Ending::Done ? 1 : 0;
        failed += result.ending == BulkAction::Ending::Failed ? 1 : 0;
        if (servers.isEmpty() || servers.last().first != result.service.first)
            servers.append({result.service.first, {}});
        servers.last().second.append(result);
    }
    const int notDone = int(run.total()) - done;
    auto *title = new QLabel(BulkAction::texts(run.action()).summary.arg(done).arg(failed).arg(notDone - failed), this);
    title->setObjectName(QStringLiteral("bulkResultsTitleLabel"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(Style::dialogTitleSheet());

    // In batches: the batch that stopped the run, and what it left untouched.
    auto *batches = new QLabel(this);
    batches->setObjectName(QStringLiteral("bulkBatchesLabel"));
    batches->setTextFormat(Qt::PlainText);
    batches->setWordWrap(true);
    QStringList batchLines;
    if (run.failedBatch() >= 0)
        batchLines.append(tr("Batch %1 of %2 failed: %3 failed, more than the %4 allowed.")
                              .arg(run.failedBatch() + 1)
                              .arg(run.plan().batches.size())
                              .arg(failed)
                              .arg(run.batching()->failuresBorne));
    QSet<QString> untouchedServers;
    for (const BulkAction::Result &result : run.results()) {
        if (result.ending == BulkAction::Ending::NotStarted)
            untouchedServers.insert(result.service.first);
    }
    if (run.batching() && notDone > failed)
        batchLines.append(tr("Not touched: %1 units on %2 servers").arg(notDone - failed).arg(untouchedServers.size()));
    batches->setText(batchLines.join(QLatin1Char('\n')));
    batches->setVisible(!batchLines.isEmpty());

    auto *tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("bulkResultsTree"));
    tree->setAccessibleName(tr("Results per server"));
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setUniformRowHeights(true);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false); // long texts of systemd scroll sideways
    std::stable_partition(servers.begin(), servers.end(), [](const auto &server) {
        return std::any_of(server.second.cbegin(), server.second.cend(),
                           [](const BulkAction::Result &result) { return result.ending != BulkAction::Ending::Done; });
    });
    for (const auto &[serverIp, results] : servers) {
        const auto has = [&results](BulkAction::Ending ending) {
            return std::any_of(results.cbegin(), results.cend(),
                               [ending](const BulkAction::Result &result) { return result.ending == ending; });
        };
        // The server's mark is its worst service's.
        const BulkAction::Ending worst = has(BulkAction::Ending::Failed)       ? BulkAction::Ending::Failed
                                         : has(BulkAction::Ending::NotStarted) ? BulkAction::Ending::NotStarted
                                                                               : BulkAction::Ending::Done;
        auto *server = new QTreeWidgetItem(tree, {tr("%1 %2").arg(mark(worst), serverIp)});
        for (const BulkAction::Result &result : results) {
            auto *service = new QTreeWidgetItem(
                server, {tr("%1 %2: %3").arg(mark(result.ending), result.service.second, result.text)});
            if (result.ending == BulkAction::Ending::Failed)
                service->setForeground(0, QColor::fromRgba(PayloadCollection::failedServiceStateColor));
        }
    }
    tree->expandAll();
    tree->setFixedHeight(kTreeHeight);

    auto *retryButton = new QPushButton(tr("Retry failed (%1)").arg(notDone), this);
    retryButton->setObjectName(QStringLiteral("retryFailedButton"));
    retryButton->setAccessibleDescription(tr("Runs the action again on the services that failed or were not started"));
    retryButton->setEnabled(notDone > 0);
    auto *closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton *button : {retryButton, closeButton}) {
        button->setFlat(true);
        button->setAutoDefault(true);
    }
    connect(retryButton, &QPushButton::clicked, this, [this, retry = std::move(retry)] {
        DialogRoute::closeFor(this);
        retry();
    });
    connect(closeButton, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(retryButton);
    buttons->addWidget(closeButton);
    setFixedWidth(kResultsWidth);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(batches);
    layout->addWidget(tree);
    layout->addLayout(buttons);
}

DialogRoute *openBulkResults(QWidget *context, const BulkAction &run, std::function<void()> retry) {
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    return navigator->pushDialog(QStringLiteral("bulk results"), new BulkResults(run, std::move(retry)));
}
