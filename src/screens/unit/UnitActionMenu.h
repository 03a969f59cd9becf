#pragma once

#include "remote/ServiceAction.h"

#include <QCoroTask>
#include <QMenu>
#include <QPointer>

class ServiceListModel;

// The menu of what may be asked of one unit besides starting and stopping it: Enable…, Disable…, Mask…,
// Unmask, Reload (shown once systemd says the unit can reload, asked as the menu opens) and, for a failed
// unit, Reset failed. Choosing one says so; the confirmations and the work are the chooser's.
class UnitActionMenu : public QMenu {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnitActionMenu)

public:
    UnitActionMenu(ServiceListModel *model, const QString &serverIp, const QString &serviceName, QWidget *parent);

    QAction *reloadAction() const { return m_reload; }

signals:
    void chosen(ServiceAction action);

private:
    QCoro::Task<> askWhetherItCanReload(QString serverIp, QString serviceName);

    const QPointer<ServiceListModel> m_model;
    QAction *m_reload = nullptr;
};
