#pragma once

#include <QByteArray>

// The preferences files of tst_QuietHours, kept apart: moc reads the escaped quotes of a raw string as
// the string's end.
namespace QuietHoursFiles {

// Three servers: web (named so) and 127.0.0.6 in the group "web", web in "eu" too, 127.0.0.9 in none.
inline const QByteArray kFleet =
    R"({"appServersList":[)"
    R"("{\"ipAddress\":\"127.0.0.5\",\"port\":\"22\",\"userName\":\"u\",\"services\":[\"a.service\",)"
    R"(\"b.service\"],\"name\":\"web\",\"groups\":[\"web\",\"eu\"]}",)"
    R"("{\"ipAddress\":\"127.0.0.6\",\"port\":\"22\",\"userName\":\"u\",\"services\":)"
    R"([\"a.service\"],\"groups\":[\"web\"]}",)"
    R"("{\"ipAddress\":\"127.0.0.9\",\"port\":\"22\",\"userName\":\"u\",\"services\":)"
    R"([\"a.service\"]}"]})";

inline const QByteArray kWithoutMutes = R"({"appServersList":["{\"ipAddress\":\"127.0.0.5\",\"port\":\"22\",)"
                                        R"(\"userName\":\"u\",\"services\":[]}"],"serversData":"[]","watch":"on"})";
// The same with a mute that ended at 21:59:59 UTC.
inline const QByteArray kWithAnEndedMute =
    kWithoutMutes.chopped(1) + R"(,"mutes":["{\"server\":\"127.0.0.5\",\"until\":\"2027-01-01T21:59:59Z\"}"]})";

// A server's mute till 23:00 UTC, a group's without end, a service's for two days, as they are stored.
inline const QByteArray kThreeMutes =
    R"({"appServersList":[],"watch":"off","mutes":[)"
    R"("{\"server\":\"127.0.0.5\",\"until\":\"2027-01-01T23:00:00Z\"}",)"
    R"("{\"group\":\"web\"}",)"
    R"("{\"server\":\"127.0.0.6\",\"service\":\"a.service\",\"until\":\"2027-01-03T22:00:00Z\"}"]})";

// One mute that can be read (127.0.0.5's), then no JSON, an empty group, two scopes at once, a service
// without its server and an end that is no time.
inline const QByteArray kSomeUnreadable =
    R"({"mutes":["{\"server\":\"127.0.0.5\"}","not json","{\"group\":\"\"}",)"
    R"("{\"server\":\"127.0.0.6\",\"group\":\"web\"}","{\"service\":\"a.service\"}",)"
    R"("{\"server\":\"127.0.0.7\",\"until\":\"tomorrow\"}"]})";

} // namespace QuietHoursFiles
