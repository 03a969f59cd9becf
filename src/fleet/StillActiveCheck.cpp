#include "fleet/StillActiveCheck.h"

#include <QCoroTimer>
#include <QElapsedTimer>

namespace {

// How often a unit on its way up is read again.
constexpr std::chrono::milliseconds kReadAgainEvery{500};

QString seconds(std::chrono::milliseconds time) {
    return QString::number(double(time.count()) / 1000.0, 'g', 4);
}

} // namespace

bool StillActiveCheck::appliesTo(ServiceAction action) {
    switch (action) {
    case ServiceAction::Start:
    case ServiceAction::Restart:
    case ServiceAction::EnableNow:
    case ServiceAction::Reload:
        return true;
    case ServiceAction::Stop:
    case ServiceAction::Enable:
    case ServiceAction::Disable:
    case ServiceAction::DisableNow:
    case ServiceAction::Mask:
    case ServiceAction::Unmask:
    case ServiceAction::ResetFailed:
        break;
    }
    return false;
}

StillActiveCheck::StillActiveCheck(ServiceListModel *model, std::chrono::milliseconds activeWithin,
                                   std::chrono::milliseconds stillActiveAfter)
    : m_model(model)
    , m_activeWithin(activeWithin)
    , m_stillActiveAfter(stillActiveAfter) {}

QCoro::Task<QList<std::optional<QString>>> StillActiveCheck::check(QList<Unit> units) const {
    QList<std::optional<QString>> failures;
    QElapsedTimer since;
    since.start();
    for (const Unit &unit : units) {
        // Awaited in a statement of its own: g++ 12 mishandles co_await inside a conditional expression.
        std::optional<QString> failure;
        if (!unit.activeAlready)
            failure = co_await untilActive(unit.service);
        failures.append(failure);
    }
    // The units were active before this, each still active this long after its own read or more.
    const auto waited = std::chrono::milliseconds(since.elapsed());
    if (waited < m_stillActiveAfter)
        co_await QCoro::sleepFor(m_stillActiveAfter - waited);
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (!failures.at(i))
            failures[i] = co_await stillActive(units.at(i).service);
    }
    co_return failures;
}

QCoro::Task<std::optional<QString>> StillActiveCheck::untilActive(Key service) const {
    QElapsedTimer since;
    since.start();
    // Bounded by the time allowed; each read is bounded by the limits of a status read.
    for (;;) {
        const auto read = co_await stateOf(service);
        const auto *state = std::get_if<ServiceState>(&read);
        if (!state)
            co_return std::get<QString>(read);
        if (*state == ServiceState::Active)
            co_return std::nullopt;
        // Only a unit on its way (activating, or waiting to be restarted) may yet arrive.
        if (*state != ServiceState::Changing)
            co_return tr("%1 instead of active").arg(ServiceStates::word(*state));
        const auto left = m_activeWithin - std::chrono::milliseconds(since.elapsed());
        if (left <= std::chrono::milliseconds::zero())
            co_return tr("not active within %1 s: %2").arg(seconds(m_activeWithin), ServiceStates::word(*state));
        co_await QCoro::sleepFor(std::min(left, kReadAgainEvery));
    }
}

QCoro::Task<std::optional<QString>> StillActiveCheck::stillActive(Key service) const {
    const auto read = co_await stateOf(service);
    const auto *state = std::get_if<ServiceState>(&read);
    if (!state)
        co_return std::get<QString>(read);
    if (*state == ServiceState::Active)
        co_return std::nullopt;
    co_return tr("%1 %2 s after the action").arg(ServiceStates::word(*state), seconds(m_stillActiveAfter));
}

QCoro::Task<std::variant<ServiceState, QString>> StillActiveCheck::stateOf(Key service) const {
    if (!m_model)
        co_return tr("the list was discarded");
    auto reading = whileAlive(m_model.get(), m_model->readAlongside(service.first, service.second));
    const auto outcome = co_await std::move(reading);
    if (!outcome)
        co_return tr("the list was discarded");
    if (const auto *failure = std::get_if<VelkoraError>(&*outcome))
        co_return failure->message();
    co_return std::get<0>(*outcome).state;
}
