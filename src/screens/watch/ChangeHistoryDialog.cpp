#include "screens/watch/ChangeHistoryDialog.h"

#include "fleet/ChangeHistory.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kTableHeight = 360;

QString stateWord(ServiceState state) {
    return ServiceStates::word(state);
}

} // namespace

ChangeHistoryDialog::ChangeHistoryDialog(ChangeHistory &history)
    : m_table(new QTableWidget(0, 4, this)) {
    setObjectName(QStringLiteral("changeHistoryDialog"));
    auto *title = new QLabel(tr("Changes seen by the watch"), this);
    title->setStyleSheet(Style::dialogTitleSheet());
    m_table->setObjectName(QStringLiteral("changeHistoryTable"));
    m_table->setAccessibleName(tr("Changes seen by the watch, newest first"));
    m_table->setHorizontalHeaderLabels({tr("Time"), tr("Server"), tr("Service"), tr("Change")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setFixedHeight(kTableHeight);
    for (std::size_t i = 0; i < history.changes().size(); ++i)
        prepend(history.changes().at(i), history.isMuted(i));
    connect(&history, &ChangeHistory::added, this, &ChangeHistoryDialog::prepend);
    auto *empty = new QLabel(tr("Nothing has changed since the watch began."), this);
    empty->setObjectName(QStringLiteral("noChangesLabel"));
    empty->setVisible(history.changes().empty());
    connect(&history, &ChangeHistory::added, empty, &QWidget::hide);
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(empty);
    layout->addWidget(m_table);
    layout->addWidget(close, 0, Qt::AlignRight);
    setFixedWidth(DialogRoute::kContentWidth);
}

void ChangeHistoryDialog::prepend(const ServiceChange &change, bool muted) {
    m_table->insertRow(0);
    QString what = change.serviceName.isEmpty()
                       ? (change.to == ServiceState::Offline ? tr("server offline") : tr("server back"))
                       : tr("%1 \u2192 %2").arg(stateWord(change.from), stateWord(change.to));
    // Shown as any other, only not told on the desktop.
    if (muted)
        what = tr("%1 (muted)").arg(what);
    const QStringList cells{QLocale().toString(change.at.time(), QStringLiteral("HH:mm:ss")), change.serverIp,
                            change.serviceName, what};
    for (int column = 0; column < cells.size(); ++column) {
        auto *cell = new QTableWidgetItem(cells.at(column));
        cell->setToolTip(column == 0 ? QLocale().toString(change.at, QLocale::LongFormat) : cells.at(column));
        m_table->setItem(0, column, cell);
    }
    if (std::size_t(m_table->rowCount()) > ChangeHistory::kKept)
        m_table->removeRow(m_table->rowCount() - 1);
    m_table->resizeColumnsToContents();
}

void ChangeHistoryDialog::open(QWidget *context, ChangeHistory &history) {
    if (Navigator *navigator = Navigator::of(context))
        navigator->pushDialog(QStringLiteral("change history"), new ChangeHistoryDialog(history));
}
