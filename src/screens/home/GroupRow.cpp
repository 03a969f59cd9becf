#include "screens/home/GroupRow.h"

#include "fleet/FleetCounts.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

GroupRow::GroupRow(int padding, QWidget *parent)
    : QWidget(parent)
    , m_toggle(new QToolButton(this))
    , m_selectAll(new QPushButton(tr("Select all in group"), this)) {
    setObjectName(QStringLiteral("groupRow"));
    m_toggle->setObjectName(QStringLiteral("groupToggleButton"));
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setAutoRaise(true);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toggle->setCursor(Qt::PointingHandCursor);
    QFont bold = m_toggle->font();
    bold.setBold(true);
    m_toggle->setFont(bold);
    Style::colorText(m_toggle, Style::textColorWhite);
    connect(m_toggle, &QToolButton::clicked, this, &GroupRow::collapseToggled);
    m_selectAll->setObjectName(QStringLiteral("selectGroupButton"));
    m_selectAll->setCursor(Qt::PointingHandCursor);
    m_selectAll->setAccessibleDescription(tr("Chooses every service shown of the group's servers"));
    connect(m_selectAll, &QPushButton::clicked, this, &GroupRow::selectAllRequested);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, padding, 0);
    layout->addWidget(m_toggle, 1);
    layout->addWidget(m_selectAll);
}

QString GroupRow::title(const QString &group, const FleetCounts &counts) {
    const int servers = counts.value(FleetFigure::ServersOnline) + counts.value(FleetFigure::ServersOffline);
    QStringList figures{servers == 1 ? tr("1 server") : tr("%1 servers").arg(servers)};
    if (const int offline = counts.value(FleetFigure::ServersOffline); offline > 0)
        figures.append(tr("%1 offline").arg(offline));
    if (const int failed = counts.value(FleetFigure::ServicesFailed); failed > 0)
        figures.append(tr("%1 failed").arg(failed));
    return tr("%1 — %2").arg(group.isEmpty() ? tr("No group") : group, figures.join(tr(", ")));
}

void GroupRow::showGroup(const QString &group, const FleetCounts &counts, bool collapsed) {
    m_toggle->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    m_toggle->setText(title(group, counts));
    m_toggle->setAccessibleName(m_toggle->text());
    m_toggle->setAccessibleDescription(collapsed ? tr("Collapsed: shows the group's servers")
                                                 : tr("Hides the group's servers"));
}

QList<QWidget *> GroupRow::controls() const {
    return {m_toggle, m_selectAll};
}
