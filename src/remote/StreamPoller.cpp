#include "remote/StreamPoller.h"

#include <algorithm>
#include <cstdint>
#include <libssh/libssh.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Few in all: an idle watch's cost is the threads' stacks and wake-ups, and a loop with a few hundred
// sockets reads a sign of life as fast as one with a few.
constexpr int kMostPollLoops = 4;
// As the connections' own jobs: the user-interface thread wins when both want the processor.
constexpr int kPollLoopNiceness = 10;

int drainLoopWake(socket_t fd, int, void *) {
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) > 0) {
    }
    return 0;
}

} // namespace

// One thread with one libssh event over the sessions lent to it, and an eventfd that brings it new waits
// and wakes.
class StreamPollLoop {
public:
    StreamPollLoop()
        : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        std::thread([this] { run(); }).detach();
    }
    StreamPollLoop(const StreamPollLoop &) = delete;
    StreamPollLoop &operator=(const StreamPollLoop &) = delete;

    int waits() const { return m_waits.load(std::memory_order_relaxed); }

    void lend(StreamPoller::Wait wait, std::shared_ptr<StreamPoller::Alarm> alarm) {
        m_waits.fetch_add(1, std::memory_order_relaxed);
        alarm->m_loop.store(this);
        {
            std::lock_guard lock(m_mutex);
            m_arriving.push_back({std::move(wait), std::move(alarm)});
        }
        nudge();
    }
    void nudge() const {
        const std::uint64_t one = 1;
        if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) {
            // a full counter wakes the loop all the same
        }
    }

private:
    struct Lent {
        StreamPoller::Wait wait;
        std::shared_ptr<StreamPoller::Alarm> alarm;
    };

    void run() {
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kPollLoopNiceness);
        ssh_event event = ssh_event_new();
        ssh_event_add_fd(event, m_wakeFd, POLLIN, &drainLoopWake, nullptr);
        std::vector<Lent> lent;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                for (Lent &arrived : m_arriving) {
                    ssh_event_add_session(event, arrived.wait.session);
                    lent.push_back(std::move(arrived));
                }
                m_arriving.clear();
            }
            auto now = StreamPoller::Clock::now();
            int timeout = -1;
            for (const Lent &each : lent) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(each.wait.deadline() - now).count();
                timeout = timeout < 0 ? int(std::max<long>(left, 0)) : std::clamp(int(left), 0, timeout);
            }
            // An error here is one session's broken socket, which leaves the round early: the others are
            // judged in the next round, so that none is judged silent before its bytes were read.
            const bool allPolled = ssh_event_dopoll(event, timeout) != SSH_ERROR;
            now = StreamPoller::Clock::now();
            std::erase_if(lent, [&](Lent &each) {
                if (!allPolled && ssh_is_connected(each.wait.session))
                    return false;
                if (!each.wait.ended(now, each.alarm->m_rung.exchange(false)))
                    return false;
                ssh_event_remove_session(event, each.wait.session);
                each.alarm->m_loop.store(nullptr);
                m_waits.fetch_sub(1, std::memory_order_relaxed);
                each.wait.givenBack();
                return true;
            });
        }
    }

    const int m_wakeFd;
    std::atomic<int> m_waits{0};
    std::mutex m_mutex;
    std::vector<Lent> m_arriving;
};

void StreamPoller::Alarm::ring() {
    m_rung.store(true);
    if (StreamPollLoop *loop = m_loop.load())
        loop->nudge();
}

int StreamPoller::loops() {
    static const int count = std::clamp(int(std::thread::hardware_concurrency()), 1, kMostPollLoops);
    return count;
}

void StreamPoller::lend(Wait wait, std::shared_ptr<Alarm> alarm) {
    // Started when first needed and never ended: a loop without waits sleeps in poll and costs nothing.
    static const std::vector<StreamPollLoop *> all = [] {
        std::vector<StreamPollLoop *> made;
        made.reserve(size_t(loops()));
        for (int i = 0; i < loops(); ++i)
            made.push_back(new StreamPollLoop);
        return made;
    }();
    StreamPollLoop *quietest =
        *std::min_element(all.begin(), all.end(), [](auto *a, auto *b) { return a->waits() < b->waits(); });
    quietest->lend(std::move(wait), std::move(alarm));
}
