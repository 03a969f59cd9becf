#include "SshWorker.h"

#include <thread>

SshWorker::SshWorker(std::chrono::milliseconds idleInterval, std::function<void()> idleJob)
    : m_idleInterval(idleInterval)
    , m_idleJob(std::move(idleJob)) {}

std::shared_ptr<SshWorker> SshWorker::start(std::chrono::milliseconds idleInterval, std::function<void()> idleJob) {
    std::shared_ptr<SshWorker> worker(new SshWorker(idleInterval, std::move(idleJob)));
    // The thread keeps the worker alive until it has run its last job.
    std::thread([worker] { worker->run(); }).detach();
    return worker;
}

void SshWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SshWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
}

void SshWorker::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        const bool woken = m_wake.wait_for(lock, m_idleInterval, [this] { return !m_jobs.empty() || m_stopping; });
        if (!woken) {
            lock.unlock();
            m_idleJob();
            lock.lock();
            continue;
        }
        if (m_jobs.empty())
            return; // stopping, and nothing left to run
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}
