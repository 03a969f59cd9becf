#pragma once

#include "remote/HostKeyChange.h"
#include "store/VelkoraError.h"

#include <QString>
#include <functional>
#include <optional>

// What the survey tells about a server it could not reach.
struct ServerErrorReport {
    QString address;
    // The port number, or the stored text when that is why the server failed.
    QString port;
    QString message;
    FailureKind kind = FailureKind::Other;
    // Set when the server was refused for a changed host key, so that the dialog can offer its review.
    std::optional<HostKeyChange> hostKeyChange;
};

// Opens the error dialog for a server the survey could not reach, over the screen that started it;
// empty opens nothing.
using ServerErrorOpener = std::function<void(const ServerErrorReport &)>;
