#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A thread that runs posted jobs one after the other, and an idle job whenever nothing was posted for
// a while. A connection leases one and releases it when done; released threads wait in a small pool
// for the next lease, since starting threads for every connection of a survey shows on a busy machine.
// Releasing never waits for a job stuck on the network: the thread rejoins the pool after it.
class SshWorker : public std::enable_shared_from_this<SshWorker> {
public:
    static std::shared_ptr<SshWorker> lease(std::chrono::milliseconds idleInterval, std::function<void()> idleJob);

    void post(std::function<void()> job);
    // Runs what was posted, then drops the idle job and goes back to the pool.
    void release();

private:
    SshWorker() = default;
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::optional<std::chrono::milliseconds> m_idleInterval;
    std::function<void()> m_idleJob;
    bool m_released = false;
};
