#include "screens/unit/ServiceDetails.h"

#include "fleet/QuietHours.h"
#include "fleet/ServiceListModel.h"
#include "screens/ScreenTask.h"
#include "screens/tile/BootStateLook.h"
#include "screens/unit/UnitActionConfirmation.h"
#include "screens/unit/UnitActionMenu.h"
#include "screens/watch/MuteDialog.h"
#include "store/ServerRecord.h"
#include "ui/DialogRoute.h"
#include "ui/DialogText.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTextHeight = 300;

// Restarting means something only for a unit that runs or has failed; anything else is started.
bool canRestart(std::optional<ServiceState> state) {
    return state == ServiceState::Active || state == ServiceState::Failed;
}

} // namespace

ServiceDetails::ServiceDetails(ServiceListModel *model, QString serverIp, QString serviceName, QuietHours *quiet)
    : m_model(model)
    , m_serverIp(std::move(serverIp))
    , m_serviceName(std::move(serviceName))
    , m_serverLabel(DialogText::label({}, "detailsServerLabel", this))
    , m_readAtLabel(DialogText::label({}, "detailsReadAtLabel", this))
    , m_bootLabel(DialogText::label({}, "detailsBootLabel", this))
    , m_statusText(new QPlainTextEdit(this))
    , m_readAgainButton(new QPushButton(tr("Read again"), this))
    , m_restartButton(new QPushButton(tr("Restart"), this))
    , m_quiet(quiet)
    , m_moreButton(new QPushButton(tr("More…"), this)) {
    setObjectName(QStringLiteral("serviceDetails"));
    auto *title = DialogText::label(m_serviceName, "detailsTitleLabel", this);
    title->setStyleSheet(Style::dialogTitleSheet());
    m_statusText->setObjectName(QStringLiteral("statusTextEdit"));
    m_statusText->setAccessibleName(tr("Status of %1").arg(m_serviceName));
    m_statusText->setReadOnly(true);
    m_statusText->setLineWrapMode(QPlainTextEdit::NoWrap); // systemd's columns stay aligned
    m_statusText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_statusText->setFixedHeight(kTextHeight);
    m_readAgainButton->setObjectName(QStringLiteral("readAgainButton"));
    m_restartButton->setObjectName(QStringLiteral("restartButton"));
    m_moreButton->setObjectName(QStringLiteral("moreActionsButton"));
    m_moreButton->setAccessibleDescription(tr("Enable, disable, mask, unmask, reload or reset this unit"));
    auto *closeButton = new QPushButton(tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton *button : {m_readAgainButton, m_restartButton, m_moreButton, closeButton})
        button->setFlat(true);
    connect(m_readAgainButton, &QPushButton::clicked, this, [this] { run(std::nullopt); });
    connect(m_restartButton, &QPushButton::clicked, this, [this] { run(ServiceAction::Restart); });
    connect(m_moreButton, &QPushButton::clicked, this, &ServiceDetails::openMoreActions);
    connect(closeButton, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    if (m_model) {
        connect(m_model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    const QModelIndex shown = m_model->serviceIndex(m_serverIp, m_serviceName);
                    if (shown.parent() == topLeft.parent() && shown.row() >= topLeft.row() &&
                        shown.row() <= bottomRight.row())
                        showReading();
                });
        connect(m_model, &QAbstractItemModel::modelReset, this, &ServiceDetails::showReading);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_readAgainButton);
    buttons->addWidget(m_restartButton);
    buttons->addWidget(m_moreButton);
    if (m_quiet) {
        auto *muteButton = new QPushButton(tr("Mute…"), this);
        muteButton->setObjectName(QStringLiteral("muteServiceButton"));
        m_unmuteButton = new QPushButton(tr("Unmute"), this);
        m_unmuteButton->setObjectName(QStringLiteral("unmuteServiceButton"));
        const MuteScope scope = MuteScope::serviceOn(m_serverIp, m_serviceName);
        connect(muteButton, &QPushButton::clicked, this, [this, scope] {
            const QString server =
                ServerRecord::shownName(m_serverIp, m_model ? m_model->serverName(m_serverIp) : QString());
            MuteDialog::open(this, *m_quiet, scope, tr("%1 on %2").arg(m_serviceName, server));
        });
        connect(m_unmuteButton, &QPushButton::clicked, this, [this, scope] { m_quiet->unmute(scope); });
        connect(m_quiet, &QuietHours::mutesChanged, this, &ServiceDetails::showMute);
        for (QPushButton *button : {muteButton, m_unmuteButton}) {
            button->setFlat(true);
            buttons->addWidget(button);
        }
        showMute();
    }
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_serverLabel);
    layout->addWidget(m_readAtLabel);
    layout->addWidget(m_bootLabel);
    layout->addWidget(m_statusText);
    layout->addLayout(buttons);
    // As wide as a dialog card gets: systemd's lines are long, and the text scrolls sideways for the rest.
    setFixedWidth(DialogRoute::kContentWidth);
    showReading();
}

void ServiceDetails::showReading() {
    const std::optional<StatusReading> reading =
        m_model ? m_model->reading(m_serverIp, m_serviceName) : std::optional<StatusReading>();
    if (reading) {
        m_serverLabel->setText(tr("Server %1, port %2").arg(m_serverIp).arg(reading->port));
        m_readAtLabel->setText(tr("Read at %1 (local time)")
                                   .arg(reading->readAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        m_statusText->setPlainText(reading->text);
    } else {
        m_serverLabel->setText(tr("Server %1").arg(m_serverIp));
        m_readAtLabel->setText(tr("Not read yet"));
        // A stored name that is no unit name is never sent; anything else has not been read since start-up.
        m_statusText->setPlainText(tr("Nothing was read of this service since Velkora started."));
    }
    const bool working = !m_model || m_model->isWorking(m_serverIp, m_serviceName);
    const std::optional<ServiceStatus> service =
        m_model ? m_model->service(m_serverIp, m_serviceName) : std::optional<ServiceStatus>();
    const std::optional<ServiceState> state = service ? std::optional(service->state) : std::nullopt;
    showBootState(service ? service->bootState : std::nullopt);
    m_readAgainButton->setEnabled(!working && state && *state != ServiceState::InvalidName);
    m_restartButton->setEnabled(!working && canRestart(state));
    m_restartButton->setToolTip(canRestart(state) ? QString() : tr("Only a running or failed unit is restarted."));
    m_moreButton->setEnabled(!working && state && *state != ServiceState::InvalidName &&
                             *state != ServiceState::Offline);
}

void ServiceDetails::openMoreActions() {
    if (!m_model)
        return;
    // Not exec(): the menu is shown and the event loop goes on; it deletes itself once closed.
    auto *menu = new UnitActionMenu(m_model, m_serverIp, m_serviceName, m_moreButton);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &UnitActionMenu::chosen, this, [this](ServiceAction action) {
        confirmUnitAction(this, action, m_serviceName, [self = QPointer(this)](ServiceAction confirmed) {
            if (self)
                self->run(confirmed);
        });
    });
    menu->popup(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
}

void ServiceDetails::showMute() {
    const std::optional<Mute> own = m_quiet->muteOf(MuteScope::serviceOn(m_serverIp, m_serviceName));
    m_unmuteButton->setVisible(own.has_value());
    m_unmuteButton->setToolTip(own ? QuietHours::untilText(*own, m_quiet->now()) : QString());
}

void ServiceDetails::showBootState(const std::optional<BootState> &boot) {
    m_bootLabel->setVisible(boot.has_value());
    if (!boot)
        return;
    m_bootLabel->setText(BootStateLook::line(*boot));
    m_bootLabel->setToolTip(BootStateLook::meaning(boot->file));
}

QCoro::Task<> ServiceDetails::run(std::optional<ServiceAction> action) {
    if (!m_model)
        co_return;
    auto working = forScreen(this, m_model->work(m_serverIp, m_serviceName, action));
    const std::optional<ServiceVerdicts::ActionVerdict> done = co_await std::move(working);
    if (done && !done->refusal.isEmpty())
        warning(tr("%1 on %2: %3").arg(m_serviceName, m_serverIp, done->refusal), this);
}

void openServiceDetails(QWidget *context, ServiceListModel *model, const QString &serverIp, const QString &serviceName,
                        QuietHours *quiet) {
    if (Navigator *navigator = Navigator::of(context))
        navigator->pushDialog(QStringLiteral("service details"),
                              new ServiceDetails(model, serverIp, serviceName, quiet));
}
