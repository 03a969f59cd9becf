#pragma once

#include "remote/ServiceAction.h"

#include <QCoreApplication>
#include <QString>
#include <optional>

class ServiceListModel;

// What a press on a tile's button does, decided from what the list shows of its service: the action
// sent to it, or a warning that says why nothing is sent, or nothing at all (the service is not in the
// list, it works already, or its server is unreachable).
struct TilePress {
    Q_DECLARE_TR_FUNCTIONS(TilePress)

public:
    std::optional<ServiceAction> action;
    QString warning;

    static TilePress of(const ServiceListModel &model, const QString &serverIp, const QString &serviceName);
};
