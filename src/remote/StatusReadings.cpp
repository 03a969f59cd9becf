#include "remote/StatusReadings.h"

StatusReadings &StatusReadings::instance() {
    static StatusReadings readings;
    return readings;
}

void StatusReadings::record(StatusReading reading) {
    auto key = std::pair(reading.serverIp, reading.serviceName);
    m_readings.emplace(std::move(key), std::move(reading));
}

void StatusReadings::forgetServer(const QString &serverIp) {
    m_readings.removeIf([&](const auto &item) { return item.key().first == serverIp; });
}

std::optional<StatusReading> StatusReadings::find(const QString &serverIp, const QString &serviceName) const {
    const auto found = m_readings.constFind(std::pair(serverIp, serviceName));
    if (found == m_readings.cend())
        return std::nullopt;
    return *found;
}
