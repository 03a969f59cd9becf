#include "remote/SshWorker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Handshakes are heavy on the processor; the user-interface thread must win when both want it.
constexpr int kNiceness = 10;
// As many as a survey works on at once, so that the next survey starts no threads.
constexpr size_t kMostIdleThreads = 64;

struct Pool {
    std::mutex mutex;
    std::vector<std::shared_ptr<SshWorker>> idle;
};

Pool &pool() {
    static auto *threads = new Pool; // never destroyed: idle threads may outlive static destruction
    return *threads;
}

// Starts worker threads for the user-interface thread, where starting a dozen at once (as a survey
// does) would hold up the event loop for milliseconds. A leased worker queues its jobs until its
// thread runs.
class Spawner {
public:
    static Spawner &instance() {
        static auto *spawner = new Spawner;
        return *spawner;
    }
    void start(std::function<void()> threadBody) {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(std::move(threadBody));
        }
        m_wake.notify_one();
    }

private:
    Spawner() {
        std::thread([this] {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return !m_pending.empty(); });
                auto body = std::move(m_pending.front());
                m_pending.pop_front();
                lock.unlock();
                std::thread(std::move(body)).detach();
                lock.lock();
            }
        }).detach();
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
};

} // namespace

std::shared_ptr<SshWorker> SshWorker::lease(std::chrono::milliseconds idleInterval, std::function<void()> idleJob) {
    std::shared_ptr<SshWorker> worker;
    {
        std::lock_guard lock(pool().mutex);
        if (!pool().idle.empty()) {
            worker = std::move(pool().idle.back());
            pool().idle.pop_back();
        }
    }
    if (!worker) {
        worker.reset(new SshWorker);
        // The thread keeps its worker alive for as long as it runs.
        Spawner::instance().start([worker] { worker->run(); });
    }
    {
        std::lock_guard lock(worker->m_mutex);
        worker->m_idleInterval = idleInterval;
        worker->m_idleJob = std::move(idleJob);
        worker->m_released = false;
    }
    return worker;
}

void SshWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SshWorker::release() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_wake.notify_one();
}

void SshWorker::run() {
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kNiceness);
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto ready = [this] { return !m_jobs.empty() || m_released; };
        bool woken = true;
        if (m_idleInterval)
            woken = m_wake.wait_for(lock, *m_idleInterval, ready);
        else
            m_wake.wait(lock, ready);
        if (!woken) {
            auto idleJob = m_idleJob;
            lock.unlock();
            if (idleJob)
                idleJob();
            lock.lock();
            continue;
        }
        if (!m_jobs.empty()) {
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        // Released, and nothing left to run.
        m_released = false;
        m_idleInterval.reset();
        m_idleJob = nullptr;
        lock.unlock();
        std::lock_guard poolLock(pool().mutex);
        if (pool().idle.size() >= kMostIdleThreads)
            return;
        pool().idle.push_back(shared_from_this());
        lock.lock();
    }
}
