#pragma once

#include "remote/ServiceWatch.h"

#include <QObject>
#include <deque>

// The last changes the watch saw, newest last, in memory only: what the home screen's history shows.
class ChangeHistory : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChangeHistory)

public:
    static constexpr std::size_t kKept = 500;

    using QObject::QObject;

    void add(const ServiceChange &change);
    const std::deque<ServiceChange> &changes() const { return m_changes; }

signals:
    void added(const ServiceChange &change);

private:
    std::deque<ServiceChange> m_changes;
};
