#pragma once

#include "remote/SshLimits.h"

#include <chrono>

// SSH limits short enough that a failing case ends in seconds: a two-second connect, and the given
// time for a status read (a suite whose stand-in units answer slowly needs more than one that does not).
inline SshLimits shortLimits(std::chrono::milliseconds commandTimeout) {
    SshLimits limits;
    limits.connectTimeout = std::chrono::seconds(2);
    limits.commandTimeout = commandTimeout;
    return limits;
}
