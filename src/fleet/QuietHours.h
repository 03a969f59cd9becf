#pragma once

#include "store/Mute.h"
#include "store/ServiceState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class DataBase;
struct ServiceChange;

// The operator's mutes: a server, a group or one service kept off the desktop's notifications for an
// hour, until a time, or until unmuted. A change within a mute still shows on its tile and in the
// history (marked muted); only the desktop is not told. When a mute ends, by its time or by the operator,
// one notification sums up what happened meanwhile ("While muted: 12 changes on web, now all running"),
// none when nothing did. The mutes are kept in the store and read back at the start; those that ended
// meanwhile are dropped, as are a server's when it is deleted. One timer waits for the next end.
class QuietHours : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuietHours)

public:
    // What "Mute for an hour" means.
    static constexpr std::chrono::hours kHour{1};
    // The timer looks at the clock at least this often: the wall clock moves on while the machine sleeps,
    // the timer does not.
    static constexpr std::chrono::seconds kLongestWait{60};

    // The time now, in UTC; tests drive their own.
    using Clock = std::function<QDateTime()>;

    explicit QuietHours(DataBase &store, Clock clock = {}, QObject *parent = nullptr);

    QDateTime now() const { return m_clock(); }
    // The mutes in the order they were set.
    QList<Mute> mutes() const;
    // Mutes the scope until `until` (to the second; none: until unmuted), or moves the end of its mute; what
    // was seen under the mute so far stays counted. An end that has come already mutes nothing.
    void mute(const MuteScope &scope, std::optional<QDateTime> until);
    void muteForAnHour(const MuteScope &scope);
    // Ends the scope's own mute, with its summary; nothing when it has none.
    void unmute(const MuteScope &scope);
    // The scope's own mute, if there is one.
    std::optional<Mute> muteOf(const MuteScope &scope) const;
    // The mutes that keep a server as a whole quiet (its own and its groups'), with an empty service name;
    // with a service's name, those and the service's own.
    QList<Mute> muting(const QString &serverIp, const QString &serviceName = {}) const;
    // What a muted header or tile says of its mutes: the end of the one that lasts longest (untilText), or
    // empty when none mutes it.
    QString note(const QString &serverIp, const QString &serviceName = {}) const;
    // The groups the server is stored in, each a scope to mute.
    QStringList groupsOf(const QString &serverIp) const;
    // Whether a change is muted; a muted change counts towards its mutes' summaries.
    bool take(const ServiceChange &change);
    // Ends the mutes whose time has come by the clock, each with its summary: the timer's work, which a test
    // that drives the clock asks for itself.
    void endDue();

    // "Muted until 23:41" (the local time, with the date when it is not today), or "Muted until unmuted".
    static QString untilText(const Mute &mute, const QDateTime &now);

signals:
    // A mute was set, moved or ended.
    void mutesChanged();
    // The summary of a mute that ended, for the desktop.
    void summaryReady(const QString &summary);

private:
    // A mute and what was seen under it in this run.
    struct Quiet {
        Mute mute;
        int changes = 0;
        // The last state seen of each service (by server address and name; an empty name: the server's own
        // state), in the order they first changed.
        QList<std::pair<std::pair<QString, QString>, ServiceState>> last;
    };

    qsizetype indexOf(const MuteScope &scope) const;
    // Where the mutes that cover a change of this service (empty: of the server itself) are.
    QList<qsizetype> covering(const QString &serverIp, const QString &serviceName) const;
    // Ends the mute at this place, telling its summary when something happened under it.
    void end(qsizetype index);
    QString summary(const Quiet &quiet) const;
    void changed();
    void armTimer();

    DataBase &m_store;
    const Clock m_clock;
    QList<Quiet> m_quiet;
    QTimer m_nextEnd;
};
