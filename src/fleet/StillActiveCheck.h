#pragma once

#include "fleet/RollingPlan.h"
#include "fleet/ServiceListModel.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <optional>
#include <variant>

// Whether the units an action started are up and stay up: each read until it is active, within a time,
// then once more a while later, beside the turn of its tile. A unit not active then has failed.
class StillActiveCheck {
    Q_DECLARE_TR_FUNCTIONS(StillActiveCheck)

public:
    using Key = ServiceListModel::ServiceKey;
    struct Unit {
        Key service;
        // The action's own verdict said active already: no read until it is.
        bool activeAlready = false;
    };

    // Whether the action leads the unit to run, so that there is something to wait for.
    static bool appliesTo(ServiceAction action);

    StillActiveCheck(ServiceListModel *model, std::chrono::milliseconds activeWithin,
                     std::chrono::milliseconds stillActiveAfter);

    // One server's units, one after another: for each, why it failed, or nothing when it held.
    QCoro::Task<QList<std::optional<QString>>> check(QList<Unit> units) const;

private:
    // Why the unit did not come to be active, on its way within the time, or nothing once it is.
    QCoro::Task<std::optional<QString>> untilActive(Key service) const;
    // Why the unit is not active now, or nothing when it is.
    QCoro::Task<std::optional<QString>> stillActive(Key service) const;
    // The unit's state as read now, or why it could not be read.
    QCoro::Task<std::variant<ServiceState, QString>> stateOf(Key service) const;

    QPointer<ServiceListModel> m_model;
    std::chrono::milliseconds m_activeWithin;
    std::chrono::milliseconds m_stillActiveAfter;
};
