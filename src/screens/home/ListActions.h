#pragma once

#include "remote/HostKeyChange.h"
#include "remote/ServerErrorReport.h"
#include "remote/ServiceAction.h"
#include "ui/ServerErrorDialog.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPoint>
#include <optional>

class QWidget;
class ServiceListModel;

// What the presses in the home list ask of its model: a tile's start or stop, its re-read, an action of
// its menu (confirmed first where it asks), its "Watch", a server's reload of its unit files, and the
// review of a server's new host key from its error dialog. A failed operation leaves the tile as it was;
// refusals and failures show in the red bar, an action's in systemctl's or sudo's words.
class ListActions : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListActions)

public:
    // `list` owns it, shows its bars and holds its menus and dialogs.
    ListActions(ServiceListModel *model, QWidget *list);

    // A press on a tile's refresh button: reads the service's state again.
    QCoro::Task<> checkServiceState(QString serverIp, QString serviceName);
    // A press on a tile's button: starts or stops the service, or says why nothing is sent.
    QCoro::Task<> toggle(QString serverIp, QString serviceName);
    // Runs an action on a service once confirmed where it asks first.
    void runAction(const QString &serverIp, const QString &serviceName, ServiceAction action);
    // Has systemd on the server read its unit files again; says how that went.
    QCoro::Task<> reloadUnits(QString serverIp);
    // A press on a not-watched tile's "Watch": the unit joins its server's services.
    QCoro::Task<> watchUnit(QString serverIp, QString unitName);
    // The menu of a tile's other actions, with "Delete…" for a watched service.
    void openTileMenu(const QString &serverIp, const QString &serviceName, QWidget *tile, QPoint globalPosition);
    // The further buttons of a server's error dialog: "Review new key" where its host key changed.
    QList<ServerErrorAction> errorDialogActions(const ServerErrorReport &report);

signals:
    // "Delete…" in a tile's menu.
    void serviceDeletionRequested(const QString &serverIp, const QString &serviceName);

private:
    // Runs an operation a press asked for; a failure leaves the tile as it was, and a refusal of the action
    // shows in the red bar in systemctl's or sudo's words.
    QCoro::Task<> workOn(QString serverIp, QString serviceName, std::optional<ServiceAction> action);
    void reviewHostKey(const HostKeyChange &change);

    ServiceListModel *m_model;
    QWidget *m_list;
};
