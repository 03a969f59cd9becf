#pragma once

#include "fleet/ServiceListModel.h"
#include "fleet/ServiceSelection.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

// The services a list model shows, or a selection holds, as "address name" lines to compare.

inline QString line(const QString &serverIp, const QString &serviceName) {
    return serverIp + QLatin1Char(' ') + serviceName;
}

// What a model shows, one "address name" line per service.
inline QStringList shownLines(const QAbstractItemModel *shown) {
    QStringList lines;
    for (int s = 0; s < shown->rowCount(); ++s) {
        const QModelIndex server = shown->index(s, 0);
        for (int j = 0; j < shown->rowCount(server); ++j)
            lines.append(line(server.data(ServiceListModel::ServerIpRole).toString(),
                              shown->index(j, 0, server).data(ServiceListModel::ServiceNameRole).toString()));
    }
    return lines;
}

inline QStringList linesOf(const QList<ServiceSelection::Key> &keys) {
    QStringList lines;
    for (const auto &[serverIp, serviceName] : keys)
        lines.append(line(serverIp, serviceName));
    return lines;
}
