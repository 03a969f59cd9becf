#include "screens/bulk/BulkConfirmation.h"

#include "fleet/StillActiveCheck.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kListHeight = 220;
// Wide enough for the title on one line and an address with its service beside it.
constexpr int kConfirmationWidth = 440;
// The batches' options sit under their box.
constexpr int kOptionsIndent = 24;
// The most servers (or percent) a batch may hold, and failed units borne, as typed.
constexpr int kMostInBatch = 9999;
// The longest pause and wait typed, in seconds: an hour.
constexpr int kLongestWait = 3600;

} // namespace

BulkConfirmation::BulkConfirmation(ServiceAction action, const QList<BulkAction::Key> &services, Confirmed confirmed)
    : m_action(action)
    , m_services(services)
    , m_allAtOnce(
          new QRadioButton(tr("All at once, up to %1 servers at a time").arg(BulkAction::serversAtOnce()), this))
    , m_oneAtATime(new QRadioButton(tr("One server at a time, stopping at the first failure"), this))
    , m_inBatches(new QCheckBox(tr("In batches"), this))
    , m_batchOptions(new QWidget(this))
    , m_batchSize(new QSpinBox(m_batchOptions))
    , m_sizeIn(new QComboBox(m_batchOptions))
    , m_pause(new QSpinBox(m_batchOptions))
    , m_waitActive(new QCheckBox(tr("Wait until each unit is active, and still active after"), m_batchOptions))
    , m_stillActiveAfter(new QSpinBox(m_batchOptions))
    , m_failuresBorne(new QSpinBox(m_batchOptions))
    , m_plan(new QLabel(m_batchOptions))
    , m_confirm(new QPushButton(BulkAction::texts(action).confirm.arg(services.size()), this)) {
    setObjectName(QStringLiteral("bulkConfirmation"));
    QSet<QString> servers;
    for (const BulkAction::Key &service : services)
        servers.insert(service.first);
    auto *title = new QLabel(BulkAction::texts(action).question.arg(services.size()).arg(servers.size()), this);
    title->setObjectName(QStringLiteral("bulkConfirmationTitleLabel"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(Style::dialogTitleSheet());

    auto *list = new QListWidget(this);
    list->setObjectName(QStringLiteral("bulkTargetsList"));
    list->setAccessibleName(tr("Servers and services the action touches"));
    list->setUniformItemSizes(true); // a thousand lines are laid out at once
    for (const auto &[serverIp, serviceName] : services)
        list->addItem(tr("%1 \u2014 %2").arg(serverIp, serviceName));
    // As tall as its lines, up to a height that leaves the rest of the card in view; then it scrolls.
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    list->setMaximumHeight(kListHeight);

    m_allAtOnce->setObjectName(QStringLiteral("allAtOnceRadioButton"));
    m_allAtOnce->setChecked(true);
    m_oneAtATime->setObjectName(QStringLiteral("oneAtATimeRadioButton"));
    auto *pace = new QButtonGroup(this);
    pace->addButton(m_allAtOnce);
    pace->addButton(m_oneAtATime);

    m_inBatches->setObjectName(QStringLiteral("inBatchesCheckBox"));
    m_inBatches->setAccessibleDescription(
        tr("Works on a few servers at a time, checks them, and stops when too many units failed"));
    const RollingOptions defaults;
    m_batchSize->setObjectName(QStringLiteral("batchSizeSpinBox"));
    m_batchSize->setAccessibleName(tr("Batch size"));
    m_batchSize->setRange(1, kMostInBatch);
    m_batchSize->setValue(defaults.size);
    m_sizeIn->setObjectName(QStringLiteral("batchSizeInComboBox"));
    m_sizeIn->setAccessibleName(tr("Batch size in"));
    m_sizeIn->addItem(tr("servers"), QVariant::fromValue(int(RollingOptions::Size::Servers)));
    m_sizeIn->addItem(tr("% of the servers"), QVariant::fromValue(int(RollingOptions::Size::PercentOfServers)));
    m_pause->setObjectName(QStringLiteral("batchPauseSpinBox"));
    m_pause->setAccessibleName(tr("Pause between batches"));
    m_pause->setRange(0, kLongestWait);
    m_pause->setSuffix(tr(" s"));
    m_pause->setValue(int(std::chrono::duration_cast<std::chrono::seconds>(defaults.pause).count()));
    m_waitActive->setObjectName(QStringLiteral("waitActiveCheckBox"));
    m_waitActive->setChecked(defaults.stillActiveAfter.has_value());
    m_stillActiveAfter->setObjectName(QStringLiteral("stillActiveAfterSpinBox"));
    m_stillActiveAfter->setAccessibleName(tr("Still active after"));
    m_stillActiveAfter->setRange(0, kLongestWait);
    m_stillActiveAfter->setSuffix(tr(" s"));
    m_stillActiveAfter->setValue(
        int(std::chrono::duration_cast<std::chrono::seconds>(*defaults.stillActiveAfter).count()));
    m_failuresBorne->setObjectName(QStringLiteral("failuresBorneSpinBox"));
    m_failuresBorne->setAccessibleName(tr("Failed units borne"));
    m_failuresBorne->setRange(0, kMostInBatch);
    m_failuresBorne->setValue(defaults.failuresBorne);
    m_plan->setObjectName(QStringLiteral("batchPlanLabel"));
    m_plan->setTextFormat(Qt::PlainText);
    m_plan->setWordWrap(true);

    auto *size = new QHBoxLayout;
    size->addWidget(new QLabel(tr("Batches of"), m_batchOptions));
    size->addWidget(m_batchSize);
    size->addWidget(m_sizeIn, 1);
    auto *pauseRow = new QHBoxLayout;
    pauseRow->addWidget(new QLabel(tr("Pause between batches"), m_batchOptions));
    pauseRow->addWidget(m_pause);
    pauseRow->addStretch();
    auto *wait = new QHBoxLayout;
    wait->addWidget(m_waitActive);
    wait->addWidget(m_stillActiveAfter);
    wait->addStretch();
    // An action that leaves the units down has nothing to wait for.
    m_waitActive->setVisible(StillActiveCheck::appliesTo(action));
    m_stillActiveAfter->setVisible(StillActiveCheck::appliesTo(action));
    auto *failures = new QHBoxLayout;
    failures->addWidget(new QLabel(tr("Stop when more than"), m_batchOptions));
    failures->addWidget(m_failuresBorne);
    failures->addWidget(new QLabel(tr("units have failed"), m_batchOptions));
    failures->addStretch();
    auto *options = new QVBoxLayout(m_batchOptions);
    options->setContentsMargins(kOptionsIndent, 0, 0, 0);
    options->addLayout(size);
    options->addLayout(pauseRow);
    options->addLayout(wait);
    options->addLayout(failures);
    options->addWidget(m_plan);
    connect(m_inBatches, &QCheckBox::toggled, this, &BulkConfirmation::showBatching);
    connect(m_waitActive, &QCheckBox::toggled, this, &BulkConfirmation::showBatching);
    connect(m_batchSize, &QSpinBox::valueChanged, this, &BulkConfirmation::showBatching);
    connect(m_sizeIn, &QComboBox::currentIndexChanged, this, &BulkConfirmation::showBatching);

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_confirm->setObjectName(QStringLiteral("confirmBulkButton"));
    for (QPushButton *button : {cancel, m_confirm}) {
        button->setFlat(true);
        button->setAutoDefault(true); // Return presses the button that has the focus
    }
    connect(cancel, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    connect(m_confirm, &QPushButton::clicked, this, [this, confirmed = std::move(confirmed)] {
        const BulkAction::Pace chosen =
            m_oneAtATime->isChecked() ? BulkAction::Pace::OneServerAtATime : BulkAction::Pace::AllAtOnce;
        const std::optional<RollingOptions> batches =
            m_inBatches->isChecked() ? std::optional(batching()) : std::nullopt;
        DialogRoute::closeFor(this);
        confirmed(chosen, batches);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    setFixedWidth(kConfirmationWidth);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(list);
    layout->addWidget(m_allAtOnce);
    layout->addWidget(m_oneAtATime);
    layout->addWidget(m_inBatches);
    layout->addWidget(m_batchOptions);
    layout->addLayout(buttons);
    showBatching();
}

RollingOptions BulkConfirmation::batching() const {
    RollingOptions options;
    options.sizeIn = RollingOptions::Size(m_sizeIn->currentData().toInt());
    options.size = m_batchSize->value();
    options.pause = std::chrono::seconds(m_pause->value());
    options.stillActiveAfter =
        StillActiveCheck::appliesTo(m_action) && m_waitActive->isChecked()
            ? std::optional<std::chrono::milliseconds>(std::chrono::seconds(m_stillActiveAfter->value()))
            : std::nullopt;
    options.failuresBorne = m_failuresBorne->value();
    return options;
}

void BulkConfirmation::showBatching() {
    const bool inBatches = m_inBatches->isChecked();
    // Batches go all at once within each; the pace is theirs.
    m_allAtOnce->setEnabled(!inBatches);
    m_oneAtATime->setEnabled(!inBatches);
    m_batchOptions->setEnabled(inBatches);
    m_stillActiveAfter->setEnabled(m_waitActive->isChecked());
    const RollingOptions options = batching();
    const RollingPlan plan = RollingPlan::of(m_services, options);
    QSet<QString> servers;
    for (const BulkAction::Key &service : m_services)
        servers.insert(service.first);
    const int perBatch = RollingPlan::serversPerBatch(options, int(servers.size()));
    m_plan->setText(perBatch == 1 ? tr("Batches: %1, of one server each").arg(plan.batches.size())
                                  : tr("Batches: %1, of up to %2 servers each").arg(plan.batches.size()).arg(perBatch));
}

DialogRoute *openBulkConfirmation(QWidget *context, ServiceAction action, const QList<BulkAction::Key> &services,
                                  BulkConfirmation::Confirmed confirmed) {
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    auto *confirmation = new BulkConfirmation(action, services, std::move(confirmed));
    DialogRoute *route = navigator->pushDialog(QStringLiteral("bulk confirmation"), confirmation);
    confirmation->confirmButton()->setFocus(Qt::PopupFocusReason);
    return route;
}
