#include "remote/StreamPoller.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <libssh/libssh.h>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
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
class StreamPollLoop {
public:
    StreamPollLoop()
        : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
        , m_epollFd(epoll_create1(EPOLL_CLOEXEC)) {
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.ptr = nullptr;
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
            m_arriving.push_back(std::make_unique<Lent>(Lent{std::move(wait), std::move(alarm)}));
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
        // The session alone, for libssh to read and write it.
        ssh_event event = nullptr;
        socket_t fd = -1;
        std::uint32_t watching = 0;
        // Its socket has something, its deadline came or it was woken: it is driven and judged this round.
        bool due = true;
        bool ended = false;
    };

    // Reads what the session's socket has (or writes what libssh has kept) and judges the wait.
    void drive(Lent &lent, StreamPoller::Clock::time_point now) {
        lent.due = false;
        ssh_event_dopoll(lent.event, 0);
        if (lent.wait.ended(now, lent.alarm->m_rung.exchange(false))) {
            lent.ended = true;
            return;
        }
        const bool writing = (ssh_get_poll_flags(lent.wait.session) & SSH_WRITE_PENDING) != 0;
        const std::uint32_t wanted = std::uint32_t(EPOLLIN) | (writing ? std::uint32_t(EPOLLOUT) : 0U);
        if (wanted != lent.watching) {
            epoll_event interest{};
            interest.events = wanted;
            interest.data.ptr = &lent;
            epoll_ctl(m_epollFd, EPOLL_CTL_MOD, lent.fd, &interest);
            lent.watching = wanted;
        }
    }
    void giveBack(Lent &lent) {
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, lent.fd, nullptr); // fails once libssh closed it, harmlessly
        ssh_event_remove_session(lent.event, lent.wait.session);
        ssh_event_free(lent.event);
        lent.alarm->m_loop.store(nullptr);
        m_waits.fetch_sub(1, std::memory_order_relaxed);
        lent.wait.givenBack();
    }

    void run() {
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kPollLoopNiceness);
        std::vector<std::unique_ptr<Lent>> lent;
        std::array<epoll_event, kEventsAtOnce> events{};
        int timeout = -1;
        for (;;) {
            const int ready = epoll_wait(m_epollFd, events.data(), kEventsAtOnce, timeout);
            bool nudged = false;
            for (int i = 0; i < ready; ++i) {
                if (auto *which = static_cast<Lent *>(events.at(size_t(i)).data.ptr))
                    which->due = true;
                else
                    nudged = true;
            }
            if (nudged) {
                std::uint64_t count = 0;
                while (read(m_wakeFd, &count, sizeof count) > 0) {
                }
                std::lock_guard lock(m_mutex);
                for (auto &arrived : m_arriving) {
                    arrived->event = ssh_event_new();
                    ssh_event_add_session(arrived->event, arrived->wait.session);
                    arrived->fd = ssh_get_fd(arrived->wait.session);
                    arrived->watching = EPOLLIN;
                    epoll_event interest{};
                    interest.events = EPOLLIN;
                    interest.data.ptr = arrived.get();
                    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, arrived->fd, &interest);
                    lent.push_back(std::move(arrived));
                }
                m_arriving.clear();
            }
            const auto now = StreamPoller::Clock::now();
            timeout = -1;
            for (auto &each : lent) {
                if (each->due || (nudged && each->alarm->m_rung.load()) || each->wait.deadline() <= now)
                    drive(*each, now);
                if (each->ended)
                    continue;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(each->wait.deadline() - now).count();
                timeout = timeout < 0 ? int(std::max<long>(left, 0)) : std::clamp(int(left), 0, timeout);
            }
            std::erase_if(lent, [this](const std::unique_ptr<Lent> &each) {
                if (each->ended)
                    giveBack(*each);
                return each->ended;
            });
        }
    }

    const int m_wakeFd;
    const int m_epollFd;
    std::atomic<int> m_waits{0};
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Lent>> m_arriving;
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
