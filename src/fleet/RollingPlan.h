#pragma once

#include "fleet/ServiceListModel.h"
#include "remote/SshLimits.h"

#include <QList>
#include <QStringList>
#include <chrono>
#include <optional>

// How an action on many services goes in batches of servers: how many servers a batch holds, the pause
// after each, whether each unit must be seen active and still active a while after the action (starts
// and restarts), and how many failed units the run bears before it stops.
struct RollingOptions {
    enum class Size { Servers, PercentOfServers };
    Size sizeIn = Size::Servers;
    int size = 1;
    std::chrono::milliseconds pause{0};
    // Nothing: the action's own verdict is the unit's. Else the unit is read until it is active, and once
    // more after this long; not active then, it failed.
    std::optional<std::chrono::milliseconds> stillActiveAfter = std::chrono::seconds(5);
    // How long the unit may take to be active after the action before it failed.
    std::chrono::milliseconds activeWithin = SshLimits{}.actionTimeout;
    // The run stops before the next batch once more units than this have failed.
    int failuresBorne = 0;

    bool operator==(const RollingOptions &) const = default;
};

// The batches of a run: each a few whole servers with every chosen service of theirs, servers in the
// order the services are given (the list's), each server in one batch.
struct RollingPlan {
    using Key = ServiceListModel::ServiceKey;
    struct Batch {
        QStringList servers;
        QList<Key> services;

        bool operator==(const Batch &) const = default;
    };
    QList<Batch> batches;

    // The servers a batch holds for `servers` servers in all: a count as given, a percentage rounded up,
    // at least one either way.
    static int serversPerBatch(const RollingOptions &options, int servers);
    static RollingPlan of(const QList<Key> &services, const RollingOptions &options);
    // Whether the run goes on to its next batch with this many units failed so far.
    static bool goesOn(const RollingOptions &options, qsizetype failed) { return failed <= options.failuresBorne; }

    bool operator==(const RollingPlan &) const = default;
};
