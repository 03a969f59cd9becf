#include "remote/StreamPoller.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <libssh/libssh.h>
#include <map>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Few in all: an idle watch's cost is the threads' stacks and wake-ups, and a loop with a few hundred
// sockets reads a sign of life as fast as one with a few (epoll tells which socket has news).
constexpr int kMostPollLoops = 4;
// As the connections' own jobs: the user-interface thread wins when both want the processor.
constexpr int kPollLoopNiceness = 10;
constexpr int kEventsAtOnce = 64;

} // namespace

// One thread over the sessions lent to it, and an eventfd that brings it new waits and wakes. Its epoll
// set tells which sockets have something: only those sessions are driven (each through a libssh event of
// its own) and judged, so that a sign of life costs the same with hundreds of sessions lent as with one.
//
// libssh closes a session's socket itself when the connection ends, before the loop can take it out of its
// epoll set; and a process started meanwhile may hold the same socket (libssh opens it without
// close-on-exec), which keeps the registration alive after the close. So epoll names a session by a number
// the loop looks up, never by its address, and reports each socket once until the loop asks again
// (EPOLLONESHOT): an event of a session given back finds nothing, and comes at most once.
class StreamPollLoop {
public:
    StreamPollLoop()
        : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
        , m_epollFd(epoll_create1(EPOLL_CLOEXEC)) {
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeEvent;
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake);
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
            auto lent = std::make_unique<Lent>();
            lent->wait = std::move(wait);
            lent->alarm = std::move(alarm);
            m_arriving.push_back(std::move(lent));
        }
        nudge();
    }
    void nudge() const {
        const std::uint64_t one = 1;
        if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) {
            // a full counter wakes the loop all the same
        }
    }

    // A wait's alarm rang: the loop looks at the alarms in its next round.
    void rang() {
        m_rings.fetch_add(1);
        nudge();
    }

    // The process is ending: once the round under way is over, the loop drives no session again. The
    // crypto library frees its state at exit, and a session driven after that would read freed memory.
    void stop() {
        const std::lock_guard round(m_roundMutex);
        m_stopped = true;
    }

private:
    using Clock = StreamPoller::Clock;
    // The epoll event of the loop's own eventfd; the sessions' are numbered from 1.
    static constexpr std::uint64_t kWakeEvent = 0;
    struct Lent;
    using Deadlines = std::multimap<Clock::time_point, Lent *>;
    struct Lent {
        StreamPoller::Wait wait;
        std::shared_ptr<StreamPoller::Alarm> alarm;
        // How epoll names it.
        std::uint64_t number = 0;
        // The session alone, for libssh to read and write it.
        ssh_event event = nullptr;
        socket_t fd = -1;
        // Its place among the deadlines: only a session that was driven can have heard from its server.
        Deadlines::iterator deadline;
        // Among this round's sessions to drive and judge.
        bool due = false;
    };

    static void markDue(Lent &lent, std::vector<Lent *> &due) {
        if (!lent.due)
            due.push_back(&lent);
        lent.due = true;
    }
    // Reads what the session's socket has (or writes what libssh has kept) and judges the wait; whether it
    // has ended.
    bool drive(Lent &lent, Clock::time_point now, Deadlines &deadlines) {
        lent.due = false;
        ssh_event_dopoll(lent.event, 0);
        if (lent.wait.ended(now, lent.alarm->m_rung.exchange(false)))
            return true;
        if (const auto deadline = lent.wait.deadline(); deadline != lent.deadline->first) {
            auto node = deadlines.extract(lent.deadline); // moved, not allocated again
            node.key() = deadline;
            lent.deadline = deadlines.insert(std::move(node));
        }
        const bool writing = (ssh_get_poll_flags(lent.wait.session) & SSH_WRITE_PENDING) != 0;
        watch(lent, EPOLL_CTL_MOD, writing);
        return false;
    }
    // Asks epoll for the session's next news, once.
    void watch(const Lent &lent, int operation, bool writing) const {
        epoll_event interest{};
        interest.events =
            std::uint32_t(EPOLLIN) | std::uint32_t(EPOLLONESHOT) | (writing ? std::uint32_t(EPOLLOUT) : 0U);
        interest.data.u64 = lent.number;
        epoll_ctl(m_epollFd, operation, lent.fd, &interest);
    }
    void take(std::unique_ptr<Lent> arrived, Deadlines &deadlines) {
        arrived->event = ssh_event_new();
        ssh_event_add_session(arrived->event, arrived->wait.session);
        arrived->fd = ssh_get_fd(arrived->wait.session);
        arrived->number = ++m_lastNumber;
        arrived->deadline = deadlines.emplace(arrived->wait.deadline(), arrived.get());
        watch(*arrived, EPOLL_CTL_ADD, false);
        const std::uint64_t number = arrived->number;
        m_lent.emplace(number, std::move(arrived));
    }
    void giveBack(Lent *lent, Deadlines &deadlines) {
        const std::unique_ptr<Lent> owned = std::move(m_lent.at(lent->number));
        m_lent.erase(lent->number);
        deadlines.erase(lent->deadline);
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, lent->fd, nullptr); // fails once libssh closed it, harmlessly
        ssh_event_remove_session(lent->event, lent->wait.session);
        ssh_event_free(lent->event);
        lent->alarm->m_loop.store(nullptr);
        m_waits.fetch_sub(1, std::memory_order_relaxed);
        lent->wait.givenBack();
    }

    // Each round touches only the sessions that are due: those epoll names, those whose deadline came,
    // and, after an alarm rang, the rung ones; a sign of life costs the same with hundreds lent as with one.
    void run() {
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kPollLoopNiceness);
        Deadlines deadlines; // every lent session, by when its silence runs out
        std::vector<Lent *> due;
        std::array<epoll_event, kEventsAtOnce> events{};
        std::uint64_t ringsSeen = 0;
        int timeout = -1;
        for (;;) {
            const int ready = epoll_wait(m_epollFd, events.data(), kEventsAtOnce, timeout);
            std::unique_lock round(m_roundMutex);
            if (m_stopped)
                return;
            bool nudged = false;
            for (int i = 0; i < ready; ++i) {
                const std::uint64_t number = events.at(size_t(i)).data.u64;
                if (number == kWakeEvent)
                    nudged = true;
                else if (const auto which = m_lent.find(number); which != m_lent.end())
                    markDue(*which->second, due);
            }
            if (nudged) {
                std::uint64_t count = 0;
                while (read(m_wakeFd, &count, sizeof count) > 0) {
                }
                std::vector<std::unique_ptr<Lent>> arrived;
                {
                    std::lock_guard lock(m_mutex);
                    arrived.swap(m_arriving);
                }
                for (auto &each : arrived) {
                    Lent &taken = *each;
                    take(std::move(each), deadlines);
                    markDue(taken, due);
                }
                if (const std::uint64_t rings = m_rings.load(); rings != ringsSeen) {
                    ringsSeen = rings;
                    for (auto &[when, lent] : deadlines) {
                        if (lent->alarm->m_rung.load())
                            markDue(*lent, due);
                    }
                }
            }
            auto now = Clock::now();
            for (auto it = deadlines.begin(); it != deadlines.end() && it->first <= now; ++it)
                markDue(*it->second, due);
            for (Lent *lent : due) {
                if (drive(*lent, now, deadlines))
                    giveBack(lent, deadlines);
            }
            due.clear();
            round.unlock();
            now = Clock::now();
            timeout =
                deadlines.empty()
                    ? -1
                    : int(std::max<long>(
                          0, std::chrono::ceil<std::chrono::milliseconds>(deadlines.begin()->first - now).count()));
        }
    }

    const int m_wakeFd;
    const int m_epollFd;
    std::atomic<int> m_waits{0};
    std::atomic<std::uint64_t> m_rings{0};
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Lent>> m_arriving;
    // Held while a round drives sessions.
    std::mutex m_roundMutex;
    bool m_stopped = false;
    // The sessions lent to the loop, by the number epoll names them by; its thread's alone.
    std::unordered_map<std::uint64_t, std::unique_ptr<Lent>> m_lent;
    std::uint64_t m_lastNumber = kWakeEvent;
};

void StreamPoller::Alarm::ring() {
    m_rung.store(true);
    if (StreamPollLoop *loop = m_loop.load())
        loop->rang();
}

int StreamPoller::loops() {
    static const int count = std::clamp(int(std::thread::hardware_concurrency()), 1, kMostPollLoops);
    return count;
}

void StreamPoller::lend(Wait wait, std::shared_ptr<Alarm> alarm) {
    // Started when first needed and never ended: a loop without waits sleeps in poll and costs nothing.
    // They stop at exit before the crypto library's own clean-up, which was registered before them (at
    // the first connection) and so runs after.
    static const std::vector<StreamPollLoop *> &all = *[] {
        auto *made = new std::vector<StreamPollLoop *>; // never destroyed: the exit handler reads it
        made->reserve(size_t(loops()));
        for (int i = 0; i < loops(); ++i)
            made->push_back(new StreamPollLoop);
        return made;
    }();
    [[maybe_unused]] static const bool stopsAtExit = std::atexit([] {
                                                         for (StreamPollLoop *loop : all)
                                                             loop->stop();
                                                     }) == 0;
    StreamPollLoop *quietest =
        *std::min_element(all.begin(), all.end(), [](auto *a, auto *b) { return a->waits() < b->waits(); });
    quietest->lend(std::move(wait), std::move(alarm));
}
