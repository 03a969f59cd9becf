#include "fleet/RollingPlan.h"

#include <QHash>
#include <algorithm>

int RollingPlan::serversPerBatch(const RollingOptions &options, int servers) {
    if (options.sizeIn == RollingOptions::Size::Servers)
        return std::max(options.size, 1);
    const qint64 wanted = (qint64(std::max(options.size, 0)) * servers + 99) / 100;
    return int(std::clamp<qint64>(wanted, 1, std::max(servers, 1)));
}

RollingPlan RollingPlan::of(const QList<Key> &services, const RollingOptions &options) {
    // Each server's services, servers in the order of their first service.
    QStringList servers;
    QHash<QString, QList<Key>> servicesOf;
    for (const Key &service : services) {
        auto found = servicesOf.find(service.first);
        if (found == servicesOf.end()) {
            servers.append(service.first);
            found = servicesOf.insert(service.first, {});
        }
        found->append(service);
    }
    const int perBatch = serversPerBatch(options, int(servers.size()));
    RollingPlan plan;
    for (qsizetype server = 0; server < servers.size(); ++server) {
        if (server % perBatch == 0)
            plan.batches.append(Batch{});
        Batch &batch = plan.batches.last();
        batch.servers.append(servers.at(server));
        batch.services.append(servicesOf.value(servers.at(server)));
    }
    return plan;
}
