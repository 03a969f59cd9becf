#include "screens/watch/MuteDialog.h"

#include "fleet/QuietHours.h"
#include "ui/DialogRoute.h"
#include "ui/DialogText.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

MuteDialog::MuteDialog(QuietHours &quiet, MuteScope scope, const QString &what)
    : m_quiet(quiet)
    , m_scope(std::move(scope))
    , m_forAnHour(new QRadioButton(tr("For 1 hour"), this))
    , m_untilTime(new QRadioButton(tr("Until"), this))
    , m_until(new QDateTimeEdit(this)) {
    setObjectName(QStringLiteral("muteDialog"));
    auto *title = DialogText::label(tr("Mute %1").arg(what), "muteTitleLabel", this);
    title->setStyleSheet(Style::dialogTitleSheet());
    auto *explanation = DialogText::label(tr("Its changes still show here and in the history. The desktop is told "
                                             "nothing of them until the mute ends, then once what happened."),
                                          "muteExplanationLabel", this);
    m_forAnHour->setObjectName(QStringLiteral("muteForAnHourRadio"));
    m_untilTime->setObjectName(QStringLiteral("muteUntilRadio"));
    auto *untilUnmuted = new QRadioButton(tr("Until unmuted"), this);
    untilUnmuted->setObjectName(QStringLiteral("muteUntilUnmutedRadio"));
    const std::optional<Mute> current = m_quiet.muteOf(m_scope);
    (current && !current->until ? untilUnmuted : m_forAnHour)->setChecked(true);
    const QDateTime now = m_quiet.now().toLocalTime();
    m_until->setObjectName(QStringLiteral("muteUntilEdit"));
    m_until->setAccessibleName(tr("Mute until"));
    m_until->setCalendarPopup(true);
    m_until->setMinimumDateTime(now.addSecs(60));
    m_until->setDateTime(current && current->until ? current->until->toLocalTime()
                                                   : now.addSecs(2 * std::chrono::seconds(QuietHours::kHour).count()));
    m_until->setEnabled(false);
    connect(m_untilTime, &QRadioButton::toggled, m_until, &QWidget::setEnabled);
    auto *until = new QHBoxLayout;
    until->addWidget(m_untilTime);
    until->addWidget(m_until, 1);

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *muteButton = new QPushButton(tr("Mute"), this);
    muteButton->setObjectName(QStringLiteral("muteButton"));
    for (QPushButton *button : {cancel, muteButton})
        button->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    connect(muteButton, &QPushButton::clicked, this, &MuteDialog::mute);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(muteButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addWidget(m_forAnHour);
    layout->addLayout(until);
    layout->addWidget(untilUnmuted);
    layout->addLayout(buttons);
    setFixedWidth(DialogRoute::kContentWidth);
}

void MuteDialog::mute() {
    if (m_forAnHour->isChecked())
        m_quiet.muteForAnHour(m_scope);
    else
        m_quiet.mute(m_scope, m_untilTime->isChecked() ? std::optional(m_until->dateTime().toUTC()) : std::nullopt);
    DialogRoute::closeFor(this);
}

void MuteDialog::open(QWidget *context, QuietHours &quiet, const MuteScope &scope, const QString &what) {
    if (Navigator *navigator = Navigator::of(context))
        navigator->pushDialog(QStringLiteral("mute"), new MuteDialog(quiet, scope, what));
}
