#include "fleet/ChangeHistory.h"

void ChangeHistory::add(const ServiceChange &change, bool muted) {
    m_changes.push_back(change);
    m_muted.push_back(muted);
    while (m_changes.size() > kKept) {
        m_changes.pop_front();
        m_muted.pop_front();
    }
    emit added(change, muted);
}
