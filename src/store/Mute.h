#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// What a mute keeps quiet: one server (by address), every server of one group (by name), or one service
// on one server.
struct MuteScope {
    enum class Kind { Server, Group, Service };
    Kind kind = Kind::Server;
    // The server's address (Server, Service) or the group's name (Group).
    QString name;
    // The service's unit name, for Kind::Service.
    QString service;

    static MuteScope server(QString address) { return {Kind::Server, std::move(address), {}}; }
    static MuteScope group(QString group) { return {Kind::Group, std::move(group), {}}; }
    static MuteScope serviceOn(QString address, QString unit) {
        return {Kind::Service, std::move(address), std::move(unit)};
    }

    // Whether a change of this service (empty: of the server itself: offline, back), on a server in these
    // groups, lies within the scope. A service's mute leaves its server's own changes to be told: they
    // concern its other services too.
    bool covers(const QString &serverIp, const QStringList &groups, const QString &serviceName) const {
        switch (kind) {
        case Kind::Server:
            return name == serverIp;
        case Kind::Group:
            return groups.contains(name);
        case Kind::Service:
            return name == serverIp && !serviceName.isEmpty() && service == serviceName;
        }
        return false;
    }
    bool operator==(const MuteScope &) const = default;
};

// A mute as the operator set it: its scope and when it ends, kept in the preferences under "mutes".
struct Mute {
    MuteScope scope;
    // In UTC, to the second (as it is stored); none: until the operator unmutes.
    std::optional<QDateTime> until;

    bool hasEndedAt(const QDateTime &now) const { return until && *until <= now; }
    bool operator==(const Mute &) const = default;
};
