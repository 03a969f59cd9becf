#pragma once

#include <QString>
#include <QTest>
#include <memory>
#include <utility>

// A test host (SshTestHost, SystemdTestHost) made and started for a suite: `skipReason` when it
// cannot run here, `error` when it would not start.
template <typename Host> struct StartedHost {
    std::unique_ptr<Host> host;
    QString skipReason;
    QString error;
};

template <typename Host, typename... Args> StartedHost<Host> startHost(Args &&...args) {
    if (QString why = Host::whyUnavailable(); !why.isEmpty())
        return {nullptr, why, {}};
    auto host = std::make_unique<Host>(std::forward<Args>(args)...);
    QString error = host->start();
    return {std::move(host), {}, error};
}

// In a test function (QSKIP and QVERIFY2 return from it): starts the host `member` points to, built
// from the remaining arguments, or skips the suite with the reason, or fails with the error.
#define VELKORA_START_HOST(member, ...)                                                                                \
    do {                                                                                                               \
        auto started = startHost<typename std::remove_reference_t<decltype(member)>::element_type>(__VA_ARGS__);       \
        if (!started.skipReason.isEmpty())                                                                             \
            QSKIP(qPrintable(started.skipReason));                                                                     \
        member = std::move(started.host);                                                                              \
        QVERIFY2(started.error.isEmpty(), qPrintable(started.error));                                                  \
    } while (false)
