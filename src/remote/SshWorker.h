#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A thread of its own that runs posted jobs one after the other, and an idle job whenever nothing
// was posted for a while. It ends after its last job once stop() was called, so the object that
// posts never waits for a job stuck on the network.
class SshWorker : public std::enable_shared_from_this<SshWorker> {
public:
    static std::shared_ptr<SshWorker> start(std::chrono::milliseconds idleInterval, std::function<void()> idleJob);

    void post(std::function<void()> job);
    // Runs what was posted, then ends the thread.
    void stop();

private:
    SshWorker(std::chrono::milliseconds idleInterval, std::function<void()> idleJob);
    void run();

    const std::chrono::milliseconds m_idleInterval;
    const std::function<void()> m_idleJob;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
};
