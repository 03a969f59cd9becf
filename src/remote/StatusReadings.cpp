/*
 * Holds at most one reading per pair of server address and service name, a newer one replacing the
 * older. Signals go out after the hash has changed, so a slot calling find() sees the new
 * contents.
 */
#include "remote/StatusReadings.h"

void StatusReadings::record(StatusReading reading) {
    // Copied first, since the reading is moved away before the signal needs both.
    const QString serverIp = reading.serverIp;
    const QString serviceName = reading.serviceName;
    m_readings.emplace(std::pair(serverIp, serviceName), std::move(reading));
    emit recorded(serverIp, serviceName);
}

void StatusReadings::forgetServer(const QString &serverIp) {
    if (m_readings.removeIf([&](const auto &item) { return item.key().first == serverIp; }) > 0)
        emit serverForgotten(serverIp);
}

std::optional<StatusReading> StatusReadings::find(const QString &serverIp, const QString &serviceName) const {
    const auto found = m_readings.constFind(std::pair(serverIp, serviceName));
    if (found == m_readings.cend())
        return std::nullopt;
    return *found;
}
