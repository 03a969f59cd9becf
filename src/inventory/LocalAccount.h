#pragma once

#include <QString>

// The operator's own account, which ssh fills in where a file leaves something out: the home folder
// for "~" and %d, the user name for %u and as the login name when none is given.
struct LocalAccount {
    QString home;
    QString userName;

    // HOME (as the rest of the application finds its folders) and the name of this process's user.
    static LocalAccount current();
};
