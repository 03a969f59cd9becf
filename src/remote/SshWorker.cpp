#include "remote/SshWorker.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using IdleClock = std::chrono::steady_clock;

// Handshakes are heavy on the processor; the user-interface thread must win when both want it.
constexpr int kNiceness = 10;
// Shared threads kept however long they have nothing to do: an idle watch's occasional jobs.
constexpr int kKeptThreads = 2;
// How long a shared thread beyond those waits for work before it ends. Longer than the gaps between the
// batches of a survey, so that its next batch starts no threads.
constexpr std::chrono::seconds kLinger{5};

// The threads every worker's jobs run on. One more starts when tasks wait and no thread is free for them;
// a thread of its own starts them, since starting a dozen at once on the user-interface thread (as a
// survey's handshakes want) would hold up its event loop for milliseconds, and since it looks again before
// each: a burst of short jobs that the running threads have taken meanwhile starts none.
class SharedThreads {
public:
    static SharedThreads &instance() {
        static auto *threads = new SharedThreads; // never destroyed: its threads may outlive static destruction
        return *threads;
    }
    void run(std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (m_waiting > 0)
            m_wake.notify_one();
        if (backlog())
            m_wantThread.notify_one();
    }

private:
    SharedThreads() {
        std::thread([this] {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wantThread.wait(lock, [this] { return backlog(); });
                ++m_starting;
                lock.unlock();
                std::thread([this] { serve(); }).detach();
                lock.lock();
            }
        }).detach();
    }
    // With m_mutex held. Threads started but not yet serving each take a task once they run.
    bool backlog() const { return m_tasks.size() > size_t(m_waiting) + size_t(m_starting); }
    void serve() {
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kNiceness);
        std::unique_lock lock(m_mutex);
        --m_starting;
        ++m_threads;
        for (;;) {
            if (m_tasks.empty()) {
                ++m_waiting;
                const bool gotWork = m_wake.wait_for(lock, kLinger, [this] { return !m_tasks.empty(); });
                --m_waiting;
                if (!gotWork && m_threads > kKeptThreads) {
                    --m_threads;
                    return;
                }
                continue;
            }
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // what it holds goes before the thread waits again
            lock.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_wantThread;
    std::deque<std::function<void()>> m_tasks;
    int m_threads = 0;
    int m_waiting = 0;
    int m_starting = 0;
};

// One thread that runs the idle jobs of every worker when they are due.
class IdleTimer {
public:
    static IdleTimer &instance() {
        static auto *timer = new IdleTimer; // never destroyed, as the spawner
        return *timer;
    }
    void at(IdleClock::time_point due, std::weak_ptr<SshWorker> worker, std::uint64_t generation) {
        bool earliest = false;
        {
            std::lock_guard lock(m_mutex);
            earliest = m_due.empty() || due < m_due.begin()->first;
            m_due.emplace(due, Entry{std::move(worker), generation});
        }
        if (earliest)
            m_wake.notify_one();
    }

private:
    struct Entry {
        std::weak_ptr<SshWorker> worker;
        std::uint64_t generation;
    };
    IdleTimer() {
        std::thread([this] {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_due.empty()) {
                    m_wake.wait(lock);
                    continue;
                }
                if (m_wake.wait_until(lock, m_due.begin()->first) == std::cv_status::no_timeout &&
                    IdleClock::now() < m_due.begin()->first)
                    continue;
                Entry entry = std::move(m_due.begin()->second);
                m_due.erase(m_due.begin());
                lock.unlock();
                if (auto worker = entry.worker.lock())
                    worker->idleDue(entry.generation);
                lock.lock();
            }
        }).detach();
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<IdleClock::time_point, Entry> m_due;
};

} // namespace

std::shared_ptr<SshWorker> SshWorker::lease(std::chrono::milliseconds idleInterval, std::function<void()> idleJob) {
    std::shared_ptr<SshWorker> worker(new SshWorker);
    std::lock_guard lock(worker->m_mutex);
    worker->m_idleInterval = idleInterval;
    worker->m_idleJob = std::move(idleJob);
    worker->becomeIdle();
    return worker;
}

void SshWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back([job = std::move(job)](const Done &done) {
            job();
            done();
        });
        if (m_busy)
            return;
        m_busy = true;
        ++m_idleGeneration;
    }
    SharedThreads::instance().run([self = shared_from_this()] { self->runJobs(); });
}

void SshWorker::postLending(std::function<void(Done)> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_busy) {
            m_jobs.push_back(std::move(job));
            return;
        }
        m_busy = true;
        ++m_idleGeneration;
    }
    if (runOne(job))
        resume();
}

void SshWorker::release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    if (!m_busy)
        becomeIdle();
}

void SshWorker::idleDue(std::uint64_t generation) {
    std::function<void()> idleJob;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_idleGeneration || m_busy || !m_idleJob)
            return;
        idleJob = m_idleJob;
    }
    post(std::move(idleJob));
}

void SshWorker::becomeIdle() {
    m_busy = false;
    ++m_idleGeneration;
    if (m_released) {
        m_idleInterval.reset();
        m_idleJob = nullptr;
    }
    if (m_idleInterval && m_idleJob)
        IdleTimer::instance().at(IdleClock::now() + *m_idleInterval, weak_from_this(), m_idleGeneration);
}

void SshWorker::resume() {
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return becomeIdle();
    }
    SharedThreads::instance().run([self = shared_from_this()] { self->runJobs(); });
}

bool SshWorker::runOne(const std::function<void(Done)> &job) {
    // Whoever comes second of the job's return and its `done` goes on: the job's own thread when the job
    // gave the connection back before it returned, the one that gave it back otherwise.
    enum : int { Running, GivenBack, Returned };
    auto progress = std::make_shared<std::atomic<int>>(Running);
    job([self = shared_from_this(), progress] {
        if (progress->exchange(GivenBack) == Returned)
            self->resume();
    });
    return progress->exchange(Returned) == GivenBack;
}

void SshWorker::runJobs() {
    for (;;) {
        std::function<void(Done)> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.empty())
                return becomeIdle();
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (!runOne(job))
            return;
    }
}
