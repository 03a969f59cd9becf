#include "screens/home/FleetFilterBar.h"

#include "fleet/ServiceListFilter.h"
#include "ui/Style.h"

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

void FleetFilterBar::showHidden() {
    // The fields follow the filter, which "Show all" clears at once.
    if (m_search->text() != m_filter->search())
        m_search->setText(m_filter->search());
    m_problemsOnly->setChecked(m_filter->problemsOnly());
    m_bootDrift->setChecked(m_filter->bootDriftOnly());
    m_hiddenLine->setVisible(m_filter->isFiltering());
    m_hiddenCount->setText(tr("%1 servers and %2 services hidden by the filters.")
                               .arg(m_filter->hiddenServers())
                               .arg(m_filter->hiddenServices()));
}
