#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

// Runs the event loop until `done` holds or `limit` has passed. QTest::qWaitFor would sleep 10 ms
// between its rounds of events, which adds up over the hundreds of keyring answers a survey awaits.
template <typename Condition> bool runUntil(Condition done, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.hasExpired(limit.count()))
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return done();
}
