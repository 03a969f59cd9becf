#include "screens/home/FleetFilterBar.h"

#include "fleet/ServiceListFilter.h"
#include "ui/Style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FleetFilterBar::FleetFilterBar(ServiceListFilter *filter, QWidget *parent)
    : QWidget(parent)
    , m_filter(filter)
    , m_search(new QLineEdit(this))
    , m_problemsOnly(new QPushButton(tr("Problems only"), this))
    , m_bootDrift(new QPushButton(tr("Boot drift"), this))
    , m_groupFilter(new QComboBox(this))
    , m_groupBy(new QComboBox(this))
    , m_hiddenLine(new QWidget(this))
    , m_hiddenCount(new QLabel(m_hiddenLine)) {
    setObjectName(QStringLiteral("fleetFilterBar"));
    setStyleSheet(Style::chipSheet());
    m_search->setObjectName(QStringLiteral("searchLineEdit"));
    m_search->setPlaceholderText(tr("Search address or service (Ctrl+F)"));
    m_search->setAccessibleName(tr("Server and service search"));
    m_search->setAccessibleDescription(tr("Shows the servers whose address, and the services whose name, hold "
                                          "the text; Escape clears it"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, m_filter, &ServiceListFilter::setSearch);

    m_problemsOnly->setObjectName(QStringLiteral("problemsOnlyButton"));
    m_problemsOnly->setCheckable(true);
    m_problemsOnly->setAccessibleName(tr("Show problems only"));
    m_problemsOnly->setToolTip(tr("Only the servers that are offline or have a service not running, and only "
                                  "those services"));
    m_problemsOnly->setCursor(Qt::PointingHandCursor);
    connect(m_problemsOnly, &QPushButton::toggled, m_filter, &ServiceListFilter::setProblemsOnly);

    m_bootDrift->setObjectName(QStringLiteral("bootDriftButton"));
    m_bootDrift->setCheckable(true);
    m_bootDrift->setAccessibleName(tr("Show boot drift only"));
    m_bootDrift->setToolTip(tr("Only the services that run but will not start again after a reboot (disabled or "
                               "masked), and those the server starts at boot that are stopped or failed now"));
    m_bootDrift->setCursor(Qt::PointingHandCursor);
    connect(m_bootDrift, &QPushButton::toggled, m_filter, &ServiceListFilter::setBootDriftOnly);
    m_groupFilter->setObjectName(QStringLiteral("groupFilterCombo"));
    m_groupFilter->setAccessibleName(tr("Show the servers of a group"));
    connect(m_groupFilter, &QComboBox::activated, this, [this] {
        const QVariant group = m_groupFilter->currentData();
        m_filter->setGroup(group.isValid() ? std::optional(group.toString()) : std::nullopt);
    });
    m_groupBy->setObjectName(QStringLiteral("groupByCombo"));
    m_groupBy->setAccessibleName(tr("Group the list"));
    m_groupBy->addItem(tr("Group by: none"));
    m_groupBy->addItem(tr("Group by: group"));
    connect(m_groupBy, &QComboBox::currentIndexChanged, this, [this](int index) { emit groupByChanged(index == 1); });
    offerGroups({});

    auto *selectAll = new QPushButton(tr("Select all shown"), this);
    selectAll->setObjectName(QStringLiteral("selectAllShownButton"));
    selectAll->setAccessibleDescription(tr("Chooses every service shown for Start, Stop or Restart (Ctrl+A in "
                                           "the list)"));
    selectAll->setCursor(Qt::PointingHandCursor);
    connect(selectAll, &QPushButton::clicked, this, &FleetFilterBar::selectAllShownRequested);

    m_hiddenLine->setObjectName(QStringLiteral("hiddenLine"));
    m_hiddenCount->setObjectName(QStringLiteral("hiddenCountLabel"));
    Style::colorText(m_hiddenCount, Style::textColorWhite);
    auto *showAllButton = new QPushButton(tr("Show all"), m_hiddenLine);
    showAllButton->setObjectName(QStringLiteral("showAllButton"));
    showAllButton->setAccessibleDescription(tr("Clears the search and every filter"));
    showAllButton->setCursor(Qt::PointingHandCursor);
    connect(showAllButton, &QPushButton::clicked, m_filter, &ServiceListFilter::showAll);
    auto *hiddenLayout = new QHBoxLayout(m_hiddenLine);
    hiddenLayout->setContentsMargins(0, 0, 0, 0);
    hiddenLayout->addWidget(m_hiddenCount, 1);
    hiddenLayout->addWidget(showAllButton);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(6);
    filters->addWidget(m_search, 1);
    filters->addWidget(m_problemsOnly);
    filters->addWidget(m_bootDrift);
    filters->addWidget(m_groupFilter);
    filters->addWidget(m_groupBy);
    filters->addWidget(selectAll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 2);
    layout->setSpacing(4);
    layout->addLayout(filters);
    layout->addWidget(m_hiddenLine);
    connect(m_filter, &ServiceListFilter::shownChanged, this, &FleetFilterBar::showHidden);
    showHidden();
}

void FleetFilterBar::focusSearch() {
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

void FleetFilterBar::offerGroups(const QStringList &groups) {
    m_groupFilter->clear();
    m_groupFilter->addItem(tr("All groups")); // no data: any group
    for (const QString &group : groups)
        m_groupFilter->addItem(group, group);
    m_groupFilter->addItem(tr("No group"), QString());
    const bool any = !groups.isEmpty();
    m_groupFilter->setVisible(any);
    m_groupBy->setVisible(any);
    if (!any)
        m_groupBy->setCurrentIndex(0);
    showHidden();
}

void FleetFilterBar::showHidden() {
    // The fields follow the filter, which "Show all" clears at once.
    if (m_search->text() != m_filter->search())
        m_search->setText(m_filter->search());
    m_problemsOnly->setChecked(m_filter->problemsOnly());
    m_bootDrift->setChecked(m_filter->bootDriftOnly());
    const std::optional<QString> &group = m_filter->group();
    const int chosen = group ? m_groupFilter->findData(*group) : 0;
    m_groupFilter->setCurrentIndex(chosen < 0 ? 0 : chosen);
    m_hiddenLine->setVisible(m_filter->isFiltering());
    m_hiddenCount->setText(tr("%1 servers and %2 services hidden by the filters.")
                               .arg(m_filter->hiddenServers())
                               .arg(m_filter->hiddenServices()));
}
