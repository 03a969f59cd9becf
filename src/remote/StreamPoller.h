#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

struct ssh_session_struct;
class StreamPollLoop;

// A few threads, each polling many kept connections at once with one libssh event, for the waits of the
// watch on its watchers' output: a connection waiting for news holds no thread of its own. A connection is
// lent to a loop for one wait; the loop drives it (non-blocking, its channels' callbacks on the loop's
// thread) until the wait ends, then removes it from its event and gives it back. A connection costs the
// loop only its socket and its own deadline: a slow or silent one holds up no other.
class StreamPoller {
public:
    using Clock = std::chrono::steady_clock;

    // What one wait asks of its loop. Every function runs on the loop's thread.
    struct Wait {
        ssh_session_struct *session = nullptr;
        // Whether the wait has ended, judged after a poll has taken in what arrived: at `now`, and with
        // `woken` when wake() came.
        std::function<bool(Clock::time_point now, bool woken)> ended;
        // Until when the loop may sleep for this wait, if nothing arrives.
        std::function<Clock::time_point()> deadline;
        // After the loop removed the session from its event: the connection is the caller's again.
        std::function<void()> givenBack;
    };

    // Ends the wait of one connection early; shared by the connection and the loop its wait is on.
    class Alarm {
    public:
        // From any thread; a wake before the next wait ends that wait at once.
        void ring();

    private:
        friend class StreamPollLoop;
        std::atomic<bool> m_rung{false};
        std::atomic<StreamPollLoop *> m_loop{nullptr};
    };

    // Hands the session over to the loop with the fewest waits; from any thread.
    static void lend(Wait wait, std::shared_ptr<Alarm> alarm);
    // The loops' threads: one per core, at most a few.
    static int loops();
};
