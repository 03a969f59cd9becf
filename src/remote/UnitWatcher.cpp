#include "remote/UnitWatcher.h"

#include <optional>

namespace UnitWatcher {

namespace {

// Written for any POSIX shell (dash, bash, busybox). sshd runs the command line through the user's login
// shell, which may be csh or tcsh: those cannot take a script of several lines within quotes, so the
// script goes to `sh -s` on standard input, and the command line holds only words any of them reads as sh
// does. The script's arguments are a name that marks the watcher among the server's processes, the number
// of quiet seconds between two signs of life, and the units, so no name is ever part of the script's text.
// A write to a client that is gone ends the loop (SIGPIPE).
//
// systemd changes a unit's state only while PID 1 runs, and the CPU time PID 1 has used (the first field
// of /proc/1/schedstat, in nanoseconds, readable by any user and read without starting a process) does
// not move while it sleeps: so systemd is asked only when PID 1 has run since the last answer. That answer
// costs PID 1 some time itself, so the time is taken again after it. A change that PID 1 makes in the
// moment between answering and that second look is caught by the full look that comes with each sign of
// life; where /proc hides PID 1, systemd is asked every second. The failed units are listed only when PID 1
// has run (a unit fails only then): a sign of life repeats the last listing, so that an idle server runs
// one process per sign of life, as without it.
constexpr const char *kScript =
    "alive=$2; shift 2; prev=; ran=; quiet=0; failed=\n"
    "while :; do\n"
    "  now_ran=\n"
    "  { read -r now_ran _ </proc/1/schedstat; } 2>/dev/null\n"
    "  if [ -z \"$now_ran\" ] || [ \"$now_ran\" != \"$ran\" ] || [ \"$quiet\" -ge \"$alive\" ]; then\n"
    "    states=$(systemctl is-active -- \"$@\" 2>&1)\n"
    "    if [ -z \"$now_ran\" ] || [ \"$now_ran\" != \"$ran\" ]; then\n"
    "      failed=$(systemctl list-units --state=failed --all --plain --no-legend --no-pager 2>&1)\n"
    "    fi\n"
    "    now=\"$states\n#failed${failed:+\n$failed}\"\n"
    "    { read -r ran _ </proc/1/schedstat; } 2>/dev/null\n"
    "    if [ \"$now\" != \"$prev\" ]; then\n"
    "      printf '%s\\n.\\n' \"$now\" || exit\n"
    "      prev=$now; quiet=0\n"
    "    elif [ \"$quiet\" -ge \"$alive\" ]; then\n"
    "      echo . || exit; quiet=0\n"
    "    fi\n"
    "  fi\n"
    "  quiet=$((quiet + 1))\n"
    "  sleep 1\n"
    "done\n";

} // namespace

QStringList command(const QStringList &units, std::chrono::milliseconds silence) {
    const auto quietSeconds =
        std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(silence).count() / 3);
    return QStringList{QStringLiteral("sh"), QStringLiteral("-s"), QStringLiteral("--"),
                       QStringLiteral("velkora-watch"), QString::number(quietSeconds)} +
           units;
}

QByteArray script() {
    return QByteArray(kScript);
}

namespace {

// The newest whole report of `said`: reports end with a line "."; the last whole one tells how things
// stand now. Nothing when `said` holds no whole report.
std::optional<QString> latestReport(const QByteArray &said) {
    const QString text = QString::fromUtf8(said);
    QStringList reports;
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        if (line == u'.') {
            if (!lines.isEmpty())
                reports.append(lines.join(u'\n'));
            lines.clear();
        } else {
            lines.append(line);
        }
    }
    if (reports.isEmpty())
        return std::nullopt;
    return reports.last();
}

// A report is the units' states, then this line and the failed units' listing.
const QString &failedMark() {
    static const QString mark = QStringLiteral("#failed");
    return mark;
}

} // namespace

QHash<QString, QString> latestStates(const QByteArray &said, const QStringList &units) {
    const std::optional<QString> report = latestReport(said);
    if (!report)
        return {};
    QStringList words = report->split(u'\n');
    if (const qsizetype mark = words.indexOf(failedMark()); mark >= 0)
        words.resize(mark);
    const QString latest = words.join(u'\n');
    // systemctl is-active says one word per unit, a line each, in the order they were named.
    QHash<QString, QString> states;
    for (qsizetype i = 0; i < units.size(); ++i)
        states.insert(units.at(i), words.size() == units.size() ? words.at(i) : latest);
    return states;
}

std::optional<QByteArray> latestFailedListing(const QByteArray &said) {
    const std::optional<QString> report = latestReport(said);
    if (!report)
        return std::nullopt;
    const qsizetype mark = report->indexOf(u'\n' + failedMark());
    if (mark < 0 && !report->startsWith(failedMark()))
        return std::nullopt;
    const qsizetype start = report->indexOf(u'\n', mark < 0 ? 0 : mark + 1);
    // The report's lines lost their line feeds; systemctl ended each of its lines with one.
    QString listing = start < 0 ? QString() : report->mid(start + 1);
    if (!listing.isEmpty())
        listing += u'\n';
    return listing.toUtf8();
}

} // namespace UnitWatcher
