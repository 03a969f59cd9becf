#include "screens/unit/UnitActionConfirmation.h"

#include "ui/DialogRoute.h"
#include "ui/DialogText.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UnitActionConfirmation::UnitActionConfirmation(ServiceAction action, const QString &serviceName, Confirmed confirmed)
    : m_action(action)
    , m_confirm(new QPushButton(this)) {
    setObjectName(QStringLiteral("unitActionConfirmation"));
    QString question;
    QString body;
    switch (action) {
    case ServiceAction::Enable:
        question = tr("Enable %1?").arg(serviceName);
        body = tr("Enabling starts %1 at every boot.").arg(serviceName);
        m_now = new QCheckBox(tr("and start now"), this);
        m_confirm->setText(tr("Enable"));
        break;
    case ServiceAction::Disable:
        question = tr("Disable %1?").arg(serviceName);
        body = tr("Disabling keeps %1 from starting at boot.").arg(serviceName);
        m_now = new QCheckBox(tr("and stop now"), this);
        m_confirm->setText(tr("Disable"));
        break;
    default:
        question = tr("Mask %1?").arg(serviceName);
        body = tr("Masking makes %1 impossible to start, by hand or at boot, until it is unmasked.").arg(serviceName);
        m_confirm->setText(tr("Mask"));
        break;
    }
    auto *title = DialogText::label(question, "unitActionTitleLabel", this);
    title->setStyleSheet(Style::dialogTitleSheet());
    auto *bodyLabel = DialogText::label(body, "unitActionBodyLabel", this);
    if (m_now) {
        m_now->setObjectName(QStringLiteral("nowCheckBox"));
        m_now->setChecked(true);
    }
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_confirm->setObjectName(QStringLiteral("confirmUnitActionButton"));
    for (QPushButton *button : {cancel, m_confirm}) {
        button->setFlat(true);
        button->setAutoDefault(true); // Return presses the button that has the focus
    }
    connect(cancel, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    connect(m_confirm, &QPushButton::clicked, this, [this, confirmed = std::move(confirmed)] {
        ServiceAction chosen = m_action;
        if (m_now && m_now->isChecked())
            chosen = m_action == ServiceAction::Enable ? ServiceAction::EnableNow : ServiceAction::DisableNow;
        DialogRoute::closeFor(this);
        confirmed(chosen);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(bodyLabel);
    if (m_now)
        layout->addWidget(m_now);
    layout->addLayout(buttons);
}

bool UnitActionConfirmation::asksFirst(ServiceAction action) {
    return action == ServiceAction::Enable || action == ServiceAction::Disable || action == ServiceAction::Mask;
}

void confirmUnitAction(QWidget *context, ServiceAction action, const QString &serviceName,
                       UnitActionConfirmation::Confirmed run) {
    if (!UnitActionConfirmation::asksFirst(action)) {
        run(action);
        return;
    }
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return;
    auto *confirmation = new UnitActionConfirmation(action, serviceName, std::move(run));
    navigator->pushDialog(QStringLiteral("unit action confirmation"), confirmation);
    confirmation->confirmButton()->setFocus(Qt::PopupFocusReason);
}
