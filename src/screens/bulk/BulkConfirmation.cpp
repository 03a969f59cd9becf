#include "screens/bulk/BulkConfirmation.h"

#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

constexpr int kListHeight = 220;
// Wide enough for the title on one line and an address with its service beside it.
constexpr int kConfirmationWidth = 440;

} // namespace

BulkConfirmation::BulkConfirmation(ServiceAction action, const QList<BulkAction::Key> &services, Confirmed confirmed)
    : m_oneAtATime(new QRadioButton(tr("One server at a time, stopping at the first failure"), this))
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

    auto *allAtOnce =
        new QRadioButton(tr("All at once, up to %1 servers at a time").arg(BulkAction::serversAtOnce()), this);
    allAtOnce->setObjectName(QStringLiteral("allAtOnceRadioButton"));
    allAtOnce->setChecked(true);
    m_oneAtATime->setObjectName(QStringLiteral("oneAtATimeRadioButton"));
    auto *pace = new QButtonGroup(this);
    pace->addButton(allAtOnce);
    pace->addButton(m_oneAtATime);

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
        DialogRoute::closeFor(this);
        confirmed(chosen);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    setFixedWidth(kConfirmationWidth);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(list);
    layout->addWidget(allAtOnce);
    layout->addWidget(m_oneAtATime);
    layout->addLayout(buttons);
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
