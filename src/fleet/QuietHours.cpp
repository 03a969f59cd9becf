#include "fleet/QuietHours.h"

#include "remote/ServiceWatch.h"
#include "store/DataBase.h"
#include "store/ServerRecord.h"

#include <QLocale>

namespace {

// A mute's end as it is kept: in UTC, to the second.
QDateTime toTheSecond(const QDateTime &at) {
    QDateTime utc = at.toUTC();
    return utc.addMSecs(-utc.time().msec());
}

// What a service (or with no name its server) is at a mute's end, in the summary's words; empty for a
// service that runs or a server that is back.
QString troubleWord(const QString &serviceName, ServiceState state) {
    if (serviceName.isEmpty())
        return state == ServiceState::Offline ? QuietHours::tr("offline") : QString();
    switch (state) {
    case ServiceState::Active:
        return {};
    case ServiceState::Failed:
        return QuietHours::tr("failed");
    case ServiceState::Inactive:
        return QuietHours::tr("stopped");
    case ServiceState::Changing:
        return QuietHours::tr("changing");
    case ServiceState::NotFound:
        return QuietHours::tr("missing");
    case ServiceState::Offline:
        return QuietHours::tr("offline");
    default:
        return QuietHours::tr("not running");
    }
}

} // namespace

QuietHours::QuietHours(DataBase &store, Clock clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {
    m_nextEnd.setSingleShot(true);
    connect(&m_nextEnd, &QTimer::timeout, this, &QuietHours::endDue);
    const QDateTime started = now();
    const QList<Mute> stored = m_store.storedMutes();
    for (const Mute &mute : stored) {
        // One that ended while Velkora was not running saw nothing to sum up.
        if (!mute.hasEndedAt(started) && indexOf(mute.scope) < 0)
            m_quiet.append({mute, 0, {}});
    }
    if (m_quiet.size() != stored.size())
        m_store.storeMutes(mutes());
    armTimer();
    // A wipe took the mutes with everything else.
    connect(&m_store, &DataBase::wiped, this, [this] {
        m_quiet.clear();
        armTimer();
        emit mutesChanged();
    });
    // A deleted server leaves no header or tile to unmute it from: its mutes and its services' go with it,
    // without a summary.
    connect(&m_store, &DataBase::serverDeleted, this, [this](const QString &address) {
        const qsizetype before = m_quiet.size();
        m_quiet.removeIf([&address](const Quiet &quiet) {
            return quiet.mute.scope.kind != MuteScope::Kind::Group && quiet.mute.scope.name == address;
        });
        if (m_quiet.size() != before)
            changed();
    });
}

QList<Mute> QuietHours::mutes() const {
    QList<Mute> all;
    for (const Quiet &quiet : m_quiet)
        all.append(quiet.mute);
    return all;
}

qsizetype QuietHours::indexOf(const MuteScope &scope) const {
    for (qsizetype i = 0; i < m_quiet.size(); ++i) {
        if (m_quiet.at(i).mute.scope == scope)
            return i;
    }
    return -1;
}

void QuietHours::mute(const MuteScope &scope, std::optional<QDateTime> until) {
    if (until) {
        until = toTheSecond(*until);
        if (*until <= now())
            return;
    }
    if (const qsizetype at = indexOf(scope); at >= 0)
        m_quiet[at].mute.until = until;
    else
        m_quiet.append({{scope, until}, 0, {}});
    changed();
}

void QuietHours::muteForAnHour(const MuteScope &scope) {
    mute(scope, now().addSecs(std::chrono::seconds(kHour).count()));
}

void QuietHours::unmute(const MuteScope &scope) {
    if (const qsizetype at = indexOf(scope); at >= 0) {
        end(at);
        changed();
    }
}

std::optional<Mute> QuietHours::muteOf(const MuteScope &scope) const {
    const qsizetype at = indexOf(scope);
    return at < 0 ? std::nullopt : std::optional<Mute>(m_quiet.at(at).mute);
}

QList<qsizetype> QuietHours::covering(const QString &serverIp, const QString &serviceName) const {
    QList<qsizetype> found;
    // The records are read only when a group is muted.
    const bool anyGroup = std::any_of(m_quiet.begin(), m_quiet.end(), [](const Quiet &quiet) {
        return quiet.mute.scope.kind == MuteScope::Kind::Group;
    });
    const QStringList groups = anyGroup ? groupsOf(serverIp) : QStringList();
    for (qsizetype i = 0; i < m_quiet.size(); ++i) {
        if (m_quiet.at(i).mute.scope.covers(serverIp, groups, serviceName))
            found.append(i);
    }
    return found;
}

QList<Mute> QuietHours::muting(const QString &serverIp, const QString &serviceName) const {
    QList<Mute> found;
    for (const qsizetype at : covering(serverIp, serviceName))
        found.append(m_quiet.at(at).mute);
    return found;
}

QString QuietHours::note(const QString &serverIp, const QString &serviceName) const {
    const QList<Mute> found = muting(serverIp, serviceName);
    if (found.isEmpty())
        return {};
    // A mute without an end outlasts every other.
    const auto longest = std::max_element(found.begin(), found.end(), [](const Mute &one, const Mute &other) {
        return one.until && (!other.until || *one.until < *other.until);
    });
    return untilText(*longest, now());
}

QStringList QuietHours::groupsOf(const QString &serverIp) const {
    return m_store.serverGroups().value(serverIp);
}

bool QuietHours::take(const ServiceChange &change) {
    endDue();
    const QList<qsizetype> found = covering(change.serverIp, change.serviceName);
    for (const qsizetype at : found) {
        Quiet &quiet = m_quiet[at];
        ++quiet.changes;
        const std::pair<QString, QString> key{change.serverIp, change.serviceName};
        const auto seen = std::find_if(quiet.last.begin(), quiet.last.end(),
                                       [&key](const auto &entry) { return entry.first == key; });
        if (seen == quiet.last.end())
            quiet.last.append({key, change.to});
        else
            seen->second = change.to;
    }
    return !found.isEmpty();
}

void QuietHours::endDue() {
    const QDateTime at = now();
    bool ended = false;
    for (qsizetype i = m_quiet.size() - 1; i >= 0; --i) {
        if (m_quiet.at(i).mute.hasEndedAt(at)) {
            end(i);
            ended = true;
        }
    }
    if (ended)
        changed();
    else
        armTimer();
}

void QuietHours::end(qsizetype index) {
    const Quiet quiet = m_quiet.takeAt(index);
    if (quiet.changes > 0)
        emit summaryReady(summary(quiet));
}

QString QuietHours::summary(const Quiet &quiet) const {
    const QHash<QString, QString> names = m_store.serverNames();
    const auto serverName = [&names](const QString &address) {
        return ServerRecord::shownName(address, names.value(address));
    };
    const MuteScope &scope = quiet.mute.scope;
    const QString changes = quiet.changes == 1 ? tr("1 change") : tr("%1 changes").arg(quiet.changes);
    if (scope.kind == MuteScope::Kind::Service) {
        const QString word = troubleWord(scope.service, quiet.last.last().second);
        return tr("While muted: %1 of %2 on %3, now %4")
            .arg(changes, scope.service, serverName(scope.name), word.isEmpty() ? tr("running") : word);
    }
    // The troubles by word, in the order they first changed: "2 failed: a, b; 1 stopped: c".
    QStringList words;
    QHash<QString, QStringList> named;
    for (const auto &[key, state] : quiet.last) {
        const QString word = troubleWord(key.second, state);
        if (word.isEmpty())
            continue;
        if (!named.contains(word))
            words.append(word);
        // A group spans servers: its services are named with theirs.
        const QString what = key.second.isEmpty() ? serverName(key.first)
                             : scope.kind == MuteScope::Kind::Group
                                 ? tr("%1 on %2").arg(key.second, serverName(key.first))
                                 : key.second;
        named[word].append(what);
    }
    QStringList troubles;
    for (const QString &word : words)
        troubles.append(
            tr("%1 %2: %3").arg(named.value(word).size()).arg(word, named.value(word).join(QLatin1String(", "))));
    const QString where = scope.kind == MuteScope::Kind::Group ? scope.name : serverName(scope.name);
    return tr("While muted: %1 on %2, now %3")
        .arg(changes, where, troubles.isEmpty() ? tr("all running") : troubles.join(QLatin1String("; ")));
}

QString QuietHours::untilText(const Mute &mute, const QDateTime &now) {
    if (!mute.until)
        return tr("Muted until unmuted");
    const QDateTime local = mute.until->toLocalTime();
    const QLocale locale;
    return local.date() == now.toLocalTime().date()
               ? tr("Muted until %1").arg(locale.toString(local.time(), QLocale::ShortFormat))
               : tr("Muted until %1").arg(locale.toString(local, QLocale::ShortFormat));
}

void QuietHours::changed() {
    m_store.storeMutes(mutes());
    armTimer();
    emit mutesChanged();
}

void QuietHours::armTimer() {
    std::optional<QDateTime> next;
    for (const Quiet &quiet : m_quiet) {
        if (quiet.mute.until && (!next || *quiet.mute.until < *next))
            next = quiet.mute.until;
    }
    if (!next) {
        m_nextEnd.stop();
        return;
    }
    const qint64 wait = std::clamp<qint64>(now().msecsTo(*next), 0, std::chrono::milliseconds(kLongestWait).count());
    m_nextEnd.start(std::chrono::milliseconds(wait));
}
