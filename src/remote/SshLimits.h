#pragma once

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <sys/resource.h>

// How long Velkora waits for a server, and how much it takes from it. A server that runs into one of
// these is a failed server like any other.
struct SshLimits {
    // TCP connect, then each step of the handshake and of the login.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    // From sending a command until its output has ended: a status read.
    std::chrono::milliseconds commandTimeout = std::chrono::seconds(30);
    // The same for a start or stop: systemctl waits for the unit's job, and units may take their time
    // (systemd's own default start timeout is 90 s).
    std::chrono::milliseconds actionTimeout = std::chrono::seconds(120);
    // The output of one command, standard output and standard error together.
    qsizetype maxOutputBytes = qsizetype{4} * 1024 * 1024;
    // OpenSSH keep-alive requests while a logged-in connection is idle.
    std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(10);
    // A watched server's connection that says nothing for this long is taken as lost; its watcher says
    // that it lives three times as often.
    std::chrono::milliseconds watchSilence = std::chrono::seconds(25);
    // Exec channels open at once on one connection; OpenSSH allows 10 sessions per connection.
    int maxChannelsAtOnce = 8;
    // Servers a survey works on at once, at most: fewer when the process may not open enough files
    // (see serversAtOnceWithin).
    int serversAtOnce = 64;

    // Descriptors one server in flight may hold: its socket, and a spare for what libssh opens on
    // the way (the known_hosts file).
    static constexpr int kDescriptorsPerServer = 3;
    // Descriptors kept for everything else: the window, D-Bus, the preferences file, Qt's own.
    static constexpr int kDescriptorsKept = 128;

    // `wanted` servers at once, cut to what the open-files limit leaves room for; at least one.
    static int serversAtOnceWithin(int wanted) {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
            return std::max(wanted, 1);
        const rlim_t room = files.rlim_cur > rlim_t(kDescriptorsKept) ? files.rlim_cur - kDescriptorsKept : 0;
        return std::clamp(int(std::min<rlim_t>(room / kDescriptorsPerServer, rlim_t(wanted))), 1, std::max(wanted, 1));
    }
};
