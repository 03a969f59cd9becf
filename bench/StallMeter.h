#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>

// Ticks every millisecond and keeps the longest gap between two ticks beyond that millisecond: the
// longest the event loop could not run a timer. It also keeps the longest time the user-interface
// thread itself was busy within one gap, which tells our own work apart from a machine so loaded
// (here by the test servers on the same cores) that the thread was simply not scheduled.
class StallMeter {
public:
    struct Figures {
        double longestStallMs = 0;
        double longestBusyMs = 0;
        // When that longest work ended, from start().
        double longestBusyAtMs = 0;
    };
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 busy = threadCpuNanoseconds();
            m_figures.longestStallMs = std::max(m_figures.longestStallMs, double(now - m_last - 1000000) / 1e6);
            if (const double busyMs = double(busy - m_lastBusy) / 1e6; busyMs > m_figures.longestBusyMs) {
                m_figures.longestBusyMs = busyMs;
                m_figures.longestBusyAtMs = double(now) / 1e6;
            }
            m_last = now;
            m_lastBusy = busy;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_lastBusy = threadCpuNanoseconds();
        m_figures = {};
        m_timer.start();
    }
    Figures stop() {
        m_timer.stop();
        return m_figures;
    }

private:
    static qint64 threadCpuNanoseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastBusy = 0;
    Figures m_figures;
};
