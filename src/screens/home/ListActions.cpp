#include "screens/home/ListActions.h"

#include "fleet/ServiceListModel.h"
#include "fleet/TilePress.h"
#include "screens/prompts/HostKeyReview.h"
#include "screens/unit/UnitActionConfirmation.h"
#include "screens/unit/UnitActionMenu.h"
#include "store/VelkoraError.h"
#include "ui/MessageBars.h"

#include <QPointer>
#include <QWidget>

ListActions::ListActions(ServiceListModel *model, QWidget *list)
    : QObject(list)
    , m_model(model)
    , m_list(list) {}

QCoro::Task<> ListActions::checkServiceState(QString serverIp, QString serviceName) {
    if (m_model->isWorking(serverIp, serviceName))
        co_return; // the press lands while the tile works: nothing more is sent
    co_await workOn(std::move(serverIp), std::move(serviceName), std::nullopt);
}

QCoro::Task<> ListActions::toggle(QString serverIp, QString serviceName) {
    const TilePress press = TilePress::of(*m_model, serverIp, serviceName);
    if (!press.warning.isEmpty())
        warning(press.warning, m_list);
    if (press.action)
        co_await workOn(std::move(serverIp), std::move(serviceName), press.action);
}

QCoro::Task<> ListActions::workOn(QString serverIp, QString serviceName, std::optional<ServiceAction> action) {
    const QPointer<ListActions> self(this);
    try {
        const ServiceVerdicts::ActionVerdict done = co_await m_model->work(serverIp, serviceName, action);
        if (self && !done.refusal.isEmpty())
            warning(tr("%1 on %2: %3").arg(serviceName, serverIp, done.refusal), self->m_list);
    } catch (const VelkoraError &) {
        // the tile keeps its look
    }
}

void ListActions::openTileMenu(const QString &serverIp, const QString &serviceName, QWidget *tile,
                               QPoint globalPosition) {
    const std::optional<ServiceStatus> service = m_model->service(serverIp, serviceName);
    if (!service || service->state == ServiceState::Offline)
        return; // nothing can be asked of an unreachable server
    // Not exec(): the menu is shown and the event loop goes on; it deletes itself once closed.
    auto *menu = new UnitActionMenu(m_model, serverIp, serviceName, tile);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &UnitActionMenu::chosen, this,
            [this, serverIp, serviceName](ServiceAction action) { runAction(serverIp, serviceName, action); });
    if (!service->discovered) {
        menu->addSeparator();
        menu->addAction(tr("Delete…"), this,
                        [this, serverIp, serviceName] { emit serviceDeletionRequested(serverIp, serviceName); })
            ->setObjectName(QStringLiteral("deleteServiceAction"));
    }
    menu->popup(globalPosition);
}

void ListActions::runAction(const QString &serverIp, const QString &serviceName, ServiceAction action) {
    confirmUnitAction(m_list, action, serviceName,
                      [self = QPointer(this), serverIp, serviceName](ServiceAction confirmed) {
                          if (self)
                              self->workOn(serverIp, serviceName, confirmed);
                      });
}

QCoro::Task<> ListActions::reloadUnits(QString serverIp) {
    const QPointer<ListActions> self(this);
    try {
        const QString refusal = co_await m_model->reloadUnits(serverIp);
        if (!self)
            co_return;
        if (refusal.isEmpty())
            notifcation(tr("systemd on %1 read its unit files again.").arg(serverIp), self->m_list);
        else
            warning(tr("%1: %2").arg(serverIp, refusal), self->m_list);
    } catch (const VelkoraError &failure) {
        if (self)
            warning(failure.message(), self->m_list);
    }
}

QCoro::Task<> ListActions::watchUnit(QString serverIp, QString unitName) {
    const QPointer<ListActions> self(this);
    try {
        co_await m_model->watchUnit(serverIp, unitName);
    } catch (const VelkoraError &failure) {
        if (self)
            warning(failure.message(), self->m_list);
    }
}

QList<ServerErrorAction> ListActions::errorDialogActions(const ServerErrorReport &report) {
    if (!report.hostKeyChange)
        return {};
    return {{tr("Review new key"), QStringLiteral("reviewKeyButton"),
             [self = QPointer(this), change = *report.hostKeyChange] {
                 if (self)
                     self->reviewHostKey(change);
             }}};
}

void ListActions::reviewHostKey(const HostKeyChange &change) {
    openHostKeyReview(m_list, change, [self = QPointer(this)](const QString &address) {
        if (self)
            self->m_model->surveyServerAgain(address);
    });
}
