#pragma once

#include "remote/HostKeyChange.h"
#include "store/VelkoraError.h"

#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

// What the survey tells about a server it could not reach.
struct ServerErrorReport {
    QString title;
    QString message;
    QString address;
    FailureKind kind = FailureKind::Other;
    // Set when the server was refused for a changed host key, so that the dialog can offer its review.
    std::optional<HostKeyChange> hostKeyChange;
};

// Opens the error dialog for a server the survey could not reach, over the screen that started it.
// Takes a callable of (const ServerErrorReport &), or of (title, message) for callers that only show
// the text; empty opens nothing.
class ServerErrorOpener {
public:
    ServerErrorOpener() = default;
    template <typename Open>
    requires std::is_invocable_v<Open &, const ServerErrorReport &> ServerErrorOpener(Open open)
        : m_open(std::move(open)) {}
    template <typename Open>
    requires(std::is_invocable_v<Open &, const QString &, const QString &> &&
             !std::is_invocable_v<Open &, const ServerErrorReport &>) ServerErrorOpener(Open open)
        : m_open([open = std::move(open)](const ServerErrorReport &report) mutable {
            open(report.title, report.message);
        }) {}

    explicit operator bool() const { return bool(m_open); }
    void operator()(const ServerErrorReport &report) const { m_open(report); }

private:
    std::function<void(const ServerErrorReport &)> m_open;
};
