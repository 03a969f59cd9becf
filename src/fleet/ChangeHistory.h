#pragma once

#include "remote/ServiceWatch.h"

#include <QObject>
#include <deque>

// The last changes the watch saw, newest last, in memory only: what the home screen's history shows. A
// change within a mute is kept as any other, marked muted.
class ChangeHistory : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChangeHistory)

public:
    static constexpr std::size_t kKept = 500;

    using QObject::QObject;

    void add(const ServiceChange &change, bool muted = false);
    const std::deque<ServiceChange> &changes() const { return m_changes; }
    // Whether the change at this place of changes() came while its service was muted.
    bool isMuted(std::size_t index) const { return m_muted.at(index); }

signals:
    void added(const ServiceChange &change, bool muted);

private:
    std::deque<ServiceChange> m_changes;
    std::deque<bool> m_muted;
};
