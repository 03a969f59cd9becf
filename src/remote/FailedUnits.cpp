#include "remote/FailedUnits.h"

#include "remote/ListedUnits.h"
#include "store/InputRules.h"
#include "store/VelkoraError.h"

#include <QSet>

namespace FailedUnits {

namespace {

const QString &failedWord() {
    static const QString word = QStringLiteral("failed");
    return word;
}

QString detailOf(const ListedUnit &unit) {
    QString state = Texts::tr("%1 (%2)").arg(unit.active, unit.sub);
    if (unit.load == QLatin1String("bad-setting"))
        return Texts::tr("%1; its unit file has a bad setting").arg(state);
    if (unit.load == QLatin1String("error"))
        return Texts::tr("%1; its unit file could not be loaded").arg(state);
    if (unit.load != QLatin1String("loaded"))
        return Texts::tr("%1; its unit is %2").arg(state, unit.load);
    return state;
}

} // namespace

QStringList command(Query query) {
    QStringList words{QStringLiteral("systemctl"), QStringLiteral("list-units")};
    words.append(query.stateOption ? QStringLiteral("--state=failed") : QStringLiteral("--failed"));
    words.append(QStringLiteral("--all"));
    if (query.plain)
        words.append(QStringLiteral("--plain"));
    words += {QStringLiteral("--no-legend"), QStringLiteral("--no-pager")};
    return words;
}

std::optional<Fallback> fallbackAfter(const QByteArray &output, Query query) {
    // getopt's words, which systemctl prints before its usage for an option it does not know.
    const auto refused = [&output](const char *option) {
        const QByteArray name(option);
        return output.contains(QByteArray("unrecognized option '").append(name)) ||
               output.contains(QByteArray("unrecognized option `").append(name));
    };
    if (query.plain && refused("--plain")) {
        query.plain = false;
        return Fallback{query, Texts::tr("systemctl on this server does not know --plain; its failed units were "
                                         "read without it.")};
    }
    if (query.stateOption && refused("--state")) {
        query.stateOption = false;
        return Fallback{query, Texts::tr("systemctl on this server does not know --state; its failed units were "
                                         "read with --failed.")};
    }
    return std::nullopt;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): its caller awaits it on its own channel
QCoro::Task<Found> read(SshCommandChannel &channel, SshCommandChannel::Outcome first, QStringList services,
                        IgnoreRules rules) {
    Query query;
    QString fallbackNote;
    SshCommandChannel::Outcome outcome = std::move(first);
    // Each option left out is one more exec on an older server only; at most one per option.
    for (int tries = 0; tries < 2; ++tries) {
        const auto *output = std::get_if<QByteArray>(&outcome);
        const std::optional<Fallback> fallback = output ? fallbackAfter(*output, query) : std::nullopt;
        if (!fallback)
            break;
        query = fallback->query;
        fallbackNote = fallback->note;
        try {
            outcome = co_await channel.runCommand(command(query), {});
        } catch (const VelkoraError &failure) {
            outcome = failure;
        }
    }
    if (const auto *failure = std::get_if<VelkoraError>(&outcome)) {
        if (failure->kind() == FailureKind::LostConnection)
            throw *failure;
        co_return Found{{}, {}, Texts::tr("Its failed units could not be read: %1").arg(failure->message())};
    }
    Found found = discover(std::get<QByteArray>(outcome), services, rules);
    if (!fallbackNote.isEmpty())
        found.note = found.note.isEmpty() ? fallbackNote : fallbackNote + u' ' + found.note;
    co_return found;
}

QString unitOf(const QString &serviceName) {
    return ListedUnits::isUnitName(serviceName) ? serviceName : serviceName + QStringLiteral(".service");
}

Found discover(const QByteArray &output, const QStringList &services, const IgnoreRules &rules) {
    const UnitListing listing = ListedUnits::parse(output);
    QSet<QString> watched;
    for (const QString &name : services)
        watched.insert(unitOf(name));
    Found found;
    QSet<QString> shown;
    for (const ListedUnit &unit : listing.units) {
        // A name the operator could not type ("-.mount") could not be watched either.
        if (unit.active != failedWord() || unit.load == QLatin1String("not-found") || watched.contains(unit.name) ||
            !InputRules::isValidServiceName(unit.name) || rules.ignores(unit.name) || shown.contains(unit.name))
            continue;
        shown.insert(unit.name);
        found.units.append({unit.name, ServiceState::Failed, detailOf(unit), true});
        found.lines.append(QStringList{unit.name, unit.load, unit.active, unit.sub, unit.description}.join(u' '));
    }
    if (listing.badLines > 0) {
        found.note = Texts::tr("%n line(s) of systemctl's list of failed units were not what it prints: %1", nullptr,
                               int(listing.badLines))
                         .arg(listing.problems.join(QStringLiteral("; ")));
    }
    return found;
}

} // namespace FailedUnits
