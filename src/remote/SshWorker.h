#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The jobs of one connection, run one after the other and never two at once, on threads shared by every
// connection; and an idle job whenever nothing was posted for a while. The shared threads grow on demand
// (a survey's handshakes block many at once) and the ones beyond a few end after some seconds without
// work, so an idle watch holds no thread per connection. A connection leases one and releases it when
// done; releasing never waits for a job stuck on the network.
class SshWorker : public std::enable_shared_from_this<SshWorker> {
public:
    // Called once when a lending job has given its connection back; from any thread.
    using Done = std::function<void()>;

    static std::shared_ptr<SshWorker> lease(std::chrono::milliseconds idleInterval, std::function<void()> idleJob);

    void post(std::function<void()> job);
    // A job that hands the connection to another thread for a while: no other job of this connection
    // runs, nor the idle job, until it called `done`, but no thread waits meanwhile. It must not block:
    // when nothing of this connection runs, it runs at once on the calling thread.
    void postLending(std::function<void(Done done)> job);
    // Runs what was posted, then drops the idle job.
    void release();

    // Its idle interval has passed since generation `generation` of its idleness began; for the timer.
    void idleDue(std::uint64_t generation);

private:
    SshWorker() = default;
    // On a shared thread while the worker is busy: runs jobs until none is left or one lent the connection.
    void runJobs();
    // Runs one job; whether it gave the connection back before it returned.
    bool runOne(const std::function<void(Done)> &job);
    // The connection is back: the next job runs on a shared thread, or the worker is idle.
    void resume();
    // With m_mutex held: nothing is left to run.
    void becomeIdle();

    std::mutex m_mutex;
    std::deque<std::function<void(Done)>> m_jobs;
    // A job runs or holds the connection, or a shared thread is about to run the next.
    bool m_busy = false;
    std::optional<std::chrono::milliseconds> m_idleInterval;
    std::function<void()> m_idleJob;
    // Counts the spells of idleness, so that the timer's call for an ended one does nothing.
    std::uint64_t m_idleGeneration = 0;
    bool m_released = false;
};
