#include "screens/unit/UnitActionMenu.h"

#include "fleet/ServiceListModel.h"

UnitActionMenu::UnitActionMenu(ServiceListModel *model, const QString &serverIp, const QString &serviceName,
                               QWidget *parent)
    : QMenu(parent)
    , m_model(model) {
    setObjectName(QStringLiteral("unitActionMenu"));
    struct Entry {
        ServiceAction action;
        QString text;
        const char *objectName;
    };
    const std::optional<ServiceStatus> shown = model->service(serverIp, serviceName);
    const bool failed = shown && shown->state == ServiceState::Failed;
    const std::array entries{Entry{ServiceAction::Enable, tr("Enable…"), "enableUnitAction"},
                             Entry{ServiceAction::Disable, tr("Disable…"), "disableUnitAction"},
                             Entry{ServiceAction::Mask, tr("Mask…"), "maskUnitAction"},
                             Entry{ServiceAction::Unmask, tr("Unmask"), "unmaskUnitAction"},
                             Entry{ServiceAction::Reload, tr("Reload"), "reloadUnitAction"},
                             Entry{ServiceAction::ResetFailed, tr("Reset failed"), "resetFailedUnitAction"}};
    for (const auto &[action, text, objectName] : entries) {
        if (action == ServiceAction::ResetFailed && !failed)
            continue; // only a failed unit has a failed state to forget
        QAction *entry = addAction(text, this, [this, action] { emit chosen(action); });
        entry->setObjectName(QLatin1String(objectName));
        if (action == ServiceAction::Reload)
            m_reload = entry;
    }
    // Offered once systemd says the unit can reload: a unit without a reload command refuses it.
    m_reload->setVisible(false);
    askWhetherItCanReload(serverIp, serviceName);
}

QCoro::Task<> UnitActionMenu::askWhetherItCanReload(QString serverIp, QString serviceName) {
    if (!m_model)
        co_return;
    const QPointer<UnitActionMenu> self(this);
    const bool canReload = co_await m_model->canReload(std::move(serverIp), std::move(serviceName));
    if (self && canReload)
        m_reload->setVisible(true);
}
