#pragma once

#include <QString>
#include <optional>

// The process's open-files limit, shared out among what holds descriptors for as long as it lives: each
// connection its socket (one more through a jump host: the hop's end of the socket pair), each jump host
// its own socket and eventfd; the few poll loops' eventfds and epoll sets come out of the reserve. Everything else the
// process opens (Qt, D-Bus, the keyring, files) is left a reserve: what the process held when the budget was first
// asked, and 64 more. Running out of descriptors is no failure of one server: Qt's and GLib's own wake-ups abort the
// process when they cannot open theirs, so the survey and the watch size themselves from the budget.
class DescriptorBudget {
public:
    // A connection: its socket, and a spare for what libssh opens on the way (known_hosts, the agent's
    // socket).
    static constexpr int kPerConnection = 2;
    // The hop's end of the socket pair a connection through a jump host takes as its socket.
    static constexpr int kPerTunnel = 1;
    // A jump host's connection: its socket, the eventfd its thread waits on, and the same spare.
    static constexpr int kPerHop = 3;
    // Kept beside what the process held when the budget was first asked.
    static constexpr int kReserve = 64;
    // Connections the watch leaves free, for a survey and the operations on single services.
    static constexpr int kFreeBesideWatch = 8;

    // Raises the soft open-files limit to the hard one (at most the kernel's nr_open) and takes the measure
    // of what the process holds; at start-up, before any thread starts.
    static void raiseOpenFilesLimit();
    // The soft open-files limit; none when there is none.
    static std::optional<qint64> openFilesLimit();

    // Descriptors held while it lives; a jump host's are told apart, since the watch leaves them room.
    class Share {
    public:
        Share() = default;
        Share(int descriptors, bool byJumpHost);
        ~Share();
        Share(Share &&other) noexcept;
        Share &operator=(Share &&other) noexcept;
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;
        void grow(int descriptors);
        int descriptors() const { return m_descriptors; }

    private:
        void release();
        int m_descriptors = 0;
        bool m_byJumpHost = false;
    };

    // `wanted` connections at once, cut to as many as fit beside what is held now; at least one.
    static int connectionsAtOnce(int wanted);
    // Whether the watch may hold `descriptors` for its servers' connections (those it keeps and those it
    // will make again), leaving the jump hosts theirs and kFreeBesideWatch connections free.
    static bool fitsWatch(qint64 descriptors);
    // Why a server is not watched when the watch has no room for it.
    static QString notWatchedReason();
};
