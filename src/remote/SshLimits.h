#pragma once

#include "remote/DescriptorBudget.h"

#include <QtGlobal>
#include <chrono>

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
    // (see serversAtOnceWithin). On 15 cores, 300 and 1,000 servers went faster at 256 at once than at 64
    // (as fast as all at once), without more CPU time.
    int serversAtOnce = 256;

    // `wanted` servers at once, cut to as many connections as the open-files limit leaves room for beside
    // those held now (the watch's, the jump hosts'); at least one.
    static int serversAtOnceWithin(int wanted) { return DescriptorBudget::connectionsAtOnce(wanted); }
};
