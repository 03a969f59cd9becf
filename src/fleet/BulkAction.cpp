#include "fleet/BulkAction.h"

#include "fleet/StillActiveCheck.h"
#include "remote/SshLimits.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <vector>

namespace {

// A pause between batches waits in steps this long, so that a cancel is not kept waiting.
constexpr std::chrono::milliseconds kPauseStep{250};

} // namespace

BulkAction::BulkAction(ServiceListModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model) {}

BulkAction::Texts BulkAction::texts(ServiceAction action) {
    switch (action) {
    case ServiceAction::Start:
        return {tr("Start %1 services on %2 servers?"), tr("Start %1"), tr("Starting: %v of %m done"),
                tr("Start: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::Stop:
        return {tr("Stop %1 services on %2 servers?"), tr("Stop %1"), tr("Stopping: %v of %m done"),
                tr("Stop: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::Restart:
        return {tr("Restart %1 services on %2 servers?"), tr("Restart %1"), tr("Restarting: %v of %m done"),
                tr("Restart: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::Enable:
        return {tr("Enable %1 services on %2 servers at boot?"), tr("Enable %1"), tr("Enabling: %v of %m done"),
                tr("Enable: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::EnableNow:
        return {tr("Enable and start %1 services on %2 servers?"), tr("Enable %1"), tr("Enabling: %v of %m done"),
                tr("Enable: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::Disable:
        return {tr("Disable %1 services on %2 servers at boot?"), tr("Disable %1"), tr("Disabling: %v of %m done"),
                tr("Disable: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::DisableNow:
        return {tr("Disable and stop %1 services on %2 servers?"), tr("Disable %1"), tr("Disabling: %v of %m done"),
                tr("Disable: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::Mask:
        return {tr("Mask %1 services on %2 servers?"), tr("Mask %1"), tr("Masking: %v of %m done"),
                tr("Mask: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::Unmask:
        return {tr("Unmask %1 services on %2 servers?"), tr("Unmask %1"), tr("Unmasking: %v of %m done"),
                tr("Unmask: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::Reload:
        return {tr("Reload %1 services on %2 servers?"), tr("Reload %1"), tr("Reloading: %v of %m done"),
                tr("Reload: %1 done, %2 failed, %3 not started.")};
    case ServiceAction::ResetFailed:
        break;
    }
    return {tr("Reset the failed state of %1 services on %2 servers?"), tr("Reset %1"), tr("Resetting: %v of %m done"),
            tr("Reset failed: %1 done, %2 failed, %3 not started.")};
}

int BulkAction::serversAtOnce() {
    return SshLimits::serversAtOnceWithin(SshLimits{}.serversAtOnce);
}

QList<BulkAction::Key> BulkAction::notDone() const {
    QList<Key> keys;
    for (const Result &result : m_results) {
        if (result.ending != Ending::Done)
            keys.append(result.service);
    }
    return keys;
}

QCoro::Task<> BulkAction::run(ServiceAction action, QList<Key> services, Pace pace) {
    co_await start(action, std::move(services), pace, std::nullopt);
}

QCoro::Task<> BulkAction::runInBatches(ServiceAction action, QList<Key> services, RollingOptions options) {
    co_await start(action, std::move(services), Pace::AllAtOnce, options);
}

QCoro::Task<> BulkAction::retry() {
    if (!m_running)
        co_await start(m_action, notDone(), m_pace, m_batching);
}

QCoro::Task<> BulkAction::start(ServiceAction action, QList<Key> services, Pace pace,
                                std::optional<RollingOptions> batching) {
    if (m_running || services.isEmpty())
        co_return;
    m_running = true;
    m_cancelled = false;
    m_stopped = false;
    m_action = action;
    m_pace = pace;
    m_batching = batching;
    m_results.clear();
    m_worked.clear();
    m_servers.clear();
    m_nextServer = 0;
    m_batchEnd = 0;
    m_ended = 0;
    m_batch = -1;
    m_failedBatch = -1;
    if (batching) {
        m_plan = RollingPlan::of(services, *batching);
        services.clear();
        for (const RollingPlan::Batch &batch : std::as_const(m_plan.batches))
            services.append(batch.services);
    } else {
        m_plan = {{RollingPlan::Batch{{}, services}}};
    }
    QString lastServer;
    for (const Key &service : services) {
        if (m_servers.isEmpty() || service.first != lastServer) {
            m_servers.append(QList<int>{});
            if (!batching)
                m_plan.batches.first().servers.append(service.first);
        }
        lastServer = service.first;
        m_servers.last().append(int(m_results.size()));
        m_results.append({service, Ending::NotStarted, {}});
    }
    emit progressed();

    const QPointer<BulkAction> self(this);
    for (int batch = 0; batch < m_plan.batches.size() && !m_cancelled && !m_stopped; ++batch) {
        if (batch > 0) {
            co_await pause(m_batching->pause);
            if (!self)
                co_return;
            if (m_cancelled)
                break;
        }
        m_batch = batch;
        const int first = m_nextServer;
        m_batchEnd = first + int(m_plan.batches.at(batch).servers.size());
        m_toCheck.clear();
        if (m_batching)
            emit progressed();
        co_await runBatch(m_batchEnd - first);
        if (!self)
            co_return;
        if (!m_batching)
            continue;
        if (m_batching->stillActiveAfter && StillActiveCheck::appliesTo(m_action)) {
            co_await checkBatch(first);
            if (!self)
                co_return;
        }
        const auto failed = std::count_if(m_results.cbegin(), m_results.cend(),
                                          [](const Result &result) { return result.ending == Ending::Failed; });
        if (!RollingPlan::goesOn(*m_batching, failed) && batch + 1 < m_plan.batches.size()) {
            m_stopped = true;
            m_failedBatch = batch;
        }
    }
    endWhenRested();
}

QCoro::Task<> BulkAction::runBatch(qsizetype servers) {
    const QPointer<BulkAction> self(this);
    const qsizetype workers = m_pace == Pace::AllAtOnce ? std::min<qsizetype>(serversAtOnce(), servers) : 1;
    std::vector<QCoro::Task<>> running;
    for (qsizetype i = 0; i < workers; ++i) {
        running.push_back(worker()); // runs until it waits for its first server
        // Each start reads the stored servers; one per turn of the event loop keeps the window answering.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }
    for (QCoro::Task<> &task : running)
        co_await std::move(task);
}

QCoro::Task<> BulkAction::checkBatch(int firstServer) {
    const QPointer<BulkAction> self(this);
    const StillActiveCheck check(m_model, m_batching->activeWithin, *m_batching->stillActiveAfter);
    // Per server of the batch, the rows to check; the servers as many at a time as a survey reads.
    QList<QList<int>> servers;
    for (int server = firstServer; server < m_batchEnd; ++server) {
        QList<int> rows;
        for (const int row : m_servers.at(server)) {
            if (m_toCheck.contains(row))
                rows.append(row);
        }
        if (!rows.isEmpty())
            servers.append(rows);
    }
    for (qsizetype from = 0; from < servers.size(); from += serversAtOnce()) {
        const auto chunk = servers.mid(from, serversAtOnce());
        std::vector<QCoro::Task<QList<std::optional<QString>>>> checking;
        for (const QList<int> &rows : chunk) {
            QList<StillActiveCheck::Unit> units;
            for (const int row : rows)
                units.append({m_results.at(row).service, m_results.at(row).ending == Ending::Done});
            checking.push_back(check.check(units));
        }
        for (qsizetype server = 0; server < chunk.size(); ++server) {
            const QList<std::optional<QString>> failures = co_await std::move(checking.at(std::size_t(server)));
            if (!self)
                co_return;
            for (qsizetype i = 0; i < failures.size(); ++i) {
                Result &result = m_results[chunk.at(server).at(i)];
                result = failures.at(i)
                             ? Result{result.service, Ending::Failed, *failures.at(i)}
                             : Result{result.service, Ending::Done, ServiceStates::word(ServiceState::Active)};
            }
        }
    }
    emit progressed();
}

QCoro::Task<> BulkAction::pause(std::chrono::milliseconds time) {
    const QPointer<BulkAction> self(this);
    QElapsedTimer since;
    since.start();
    while (!m_cancelled) {
        const auto left = time - std::chrono::milliseconds(since.elapsed());
        if (left <= std::chrono::milliseconds::zero())
            break;
        co_await QCoro::sleepFor(std::min(left, kPauseStep));
        if (!self)
            co_return;
    }
}

void BulkAction::endWhenRested() {
    // The run ends when its tiles rest, so that a retry finds none of them still turning.
    const bool turning = std::any_of(m_worked.cbegin(), m_worked.cend(), [this](const Key &service) {
        return m_model->isWorking(service.first, service.second);
    });
    if (turning) {
        if (!m_restWatch)
            m_restWatch = connect(m_model, &QAbstractItemModel::dataChanged, this, &BulkAction::endWhenRested);
        return;
    }
    disconnect(std::exchange(m_restWatch, {}));
    const QString why = m_failedBatch >= 0 ? tr("not touched, as batch %1 failed").arg(m_failedBatch + 1)
                        : m_stopped        ? tr("not started, as an earlier one failed")
                                           : tr("not started, as the run was cancelled");
    for (Result &result : m_results) {
        if (result.ending == Ending::NotStarted)
            result.text = why;
    }
    m_running = false;
    emit finished();
}

QCoro::Task<> BulkAction::worker() {
    while (m_nextServer < m_batchEnd && !m_cancelled && !m_stopped) {
        const QList<int> rows = m_servers.at(m_nextServer++);
        for (const int row : rows) {
            if (m_cancelled || m_stopped)
                break;
            const Key service = m_results.at(row).service;
            // A service that works already is refused at once, and its own operation goes on.
            if (!m_model->isWorking(service.first, service.second))
                m_worked.insert(service);
            auto working = whileAlive(this, m_model->work(service.first, service.second, m_action));
            const auto outcome = co_await std::move(working);
            if (!outcome)
                co_return; // the list was discarded while the server answered
            m_results[row] = judged(service, *outcome);
            // A unit on its way up may yet arrive when the batch is checked.
            if (const auto *answer = std::get_if<ServiceVerdicts::ActionVerdict>(&*outcome);
                answer &&
                (answer->verdict.state == ServiceState::Active || answer->verdict.state == ServiceState::Changing))
                m_toCheck.insert(row);
            ++m_ended;
            if (m_results.at(row).ending == Ending::Failed && m_pace == Pace::OneServerAtATime)
                m_stopped = true;
            emit progressed();
        }
    }
}

bool BulkAction::arrived(ServiceAction action, ServiceState state) {
    switch (action) {
    case ServiceAction::Start:
    case ServiceAction::Restart:
    case ServiceAction::EnableNow:
    case ServiceAction::Reload:
        return state == ServiceState::Active;
    case ServiceAction::Stop:
    case ServiceAction::DisableNow:
        // Stopping a failed unit leaves it failed, and not running either.
        return state == ServiceState::Inactive || state == ServiceState::Failed;
    case ServiceAction::ResetFailed:
        return state != ServiceState::Failed;
    case ServiceAction::Enable:
    case ServiceAction::Disable:
    case ServiceAction::Mask:
    case ServiceAction::Unmask:
        break; // what runs now stays as it was: systemctl's refusal alone says it failed
    }
    return true;
}

BulkAction::Result BulkAction::judged(const Key &service,
                                      const ::Outcome<ServiceVerdicts::ActionVerdict> &outcome) const {
    if (const auto *failure = std::get_if<VelkoraError>(&outcome))
        return {service, Ending::Failed, failure->message()};
    const auto &[verdict, refusal] = std::get<0>(outcome);
    // systemd's words where the state has more to say than its name, as on the tile.
    const QString word = ServiceStates::word(verdict.state);
    const QString text = ServiceStates::carriesDetail(verdict.state) && !verdict.detail.isEmpty()
                             ? tr("%1: %2").arg(word, verdict.detail)
                             : word;
    // sudo's refusal of the action is the status read's too: said once.
    if (!refusal.isEmpty())
        return {service, Ending::Failed, refusal == verdict.detail ? text : tr("%1 \u2014 %2").arg(text, refusal)};
    return {service, arrived(m_action, verdict.state) ? Ending::Done : Ending::Failed, text};
}
