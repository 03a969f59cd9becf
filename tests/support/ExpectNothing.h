#pragma once

#include <QDeadlineTimer>
#include <QTest>
#include <algorithm>
#include <chrono>

// A negative check: runs the event loop for `span`, in short steps, and answers false as soon as
// `happened()` turns true, true when it stayed false all along. Use it where the point is that
// something does not happen within a time, as in QVERIFY(nothingHappensWithin(300ms, [&] { ... })).
template <typename Predicate>
[[nodiscard]] bool nothingHappensWithin(std::chrono::milliseconds span, Predicate happened) {
    constexpr std::chrono::milliseconds step(20);
    const QDeadlineTimer deadline(span);
    const qint64 maxSteps = span / step + 1;
    for (qint64 i = 0; i < maxSteps && !deadline.hasExpired(); ++i) {
        if (happened())
            return false;
        QTest::qWait(int(std::min<qint64>(step.count(), std::max<qint64>(1, deadline.remainingTime()))));
    }
    return !happened();
}
