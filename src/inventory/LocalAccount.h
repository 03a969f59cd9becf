#pragma once

#include <QString>

// The operator's own account, which ssh fills in where a file leaves something out: the home folder
// for "~" and %d, the user name for %u and as the login name when none is given.
struct LocalAccount {
    QString home;
    QString userName;
    // The agent's socket as SSH_AUTH_SOCK names it, empty when it is unset: the agent an "agent" login
    // and a key login with the agent's copy of its key use.
    QString agentSocket;

    // HOME (as the rest of the application finds its folders), the name of this process's user and
    // SSH_AUTH_SOCK.
    static LocalAccount current();
};
