#include "fleet/ChangeHistory.h"

void ChangeHistory::add(const ServiceChange &change) {
    m_changes.push_back(change);
    while (m_changes.size() > kKept)
        m_changes.pop_front();
    emit added(change);
}
