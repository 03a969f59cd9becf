#include "remote/UnitWatcher.h"

namespace UnitWatcher {

namespace {

// Written for any POSIX shell (dash, bash, busybox). The units come as the script's arguments after the
// number of quiet seconds between two signs of life, so no name is ever part of the script's text. A write
// to a client that is gone ends the loop (SIGPIPE).
constexpr const char *kScript = "alive=$1; shift; prev=; quiet=0\n"
                                "while :; do\n"
                                "  now=$(systemctl show -p ActiveState -p SubState -- \"$@\" 2>&1)\n"
                                "  if [ \"$now\" != \"$prev\" ]; then\n"
                                "    printf '%s\\n.\\n' \"$now\" || exit\n"
                                "    prev=$now; quiet=0\n"
                                "  else\n"
                                "    quiet=$((quiet + 1))\n"
                                "    if [ \"$quiet\" -ge \"$alive\" ]; then echo . || exit; quiet=0; fi\n"
                                "  fi\n"
                                "  sleep 1\n"
                                "done";

} // namespace

QStringList command(const QStringList &units, std::chrono::milliseconds silence) {
    const auto quietSeconds =
        std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(silence).count() / 3);
    return QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kScript),
                       QStringLiteral("velkora-watch"), QString::number(quietSeconds)} +
           units;
}

QHash<QString, QString> latestStates(const QByteArray &said, const QStringList &units) {
    // Reports end with a line "."; the last whole one tells how things stand now.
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
        return {};
    const QString &latest = reports.last();
    // systemctl show separates the units' blocks with an empty line, in the order they were named.
    QStringList blocks = latest.split(QStringLiteral("\n\n"));
    QHash<QString, QString> states;
    for (qsizetype i = 0; i < units.size(); ++i)
        states.insert(units.at(i), blocks.size() == units.size() ? blocks.at(i).trimmed() : latest);
    return states;
}

} // namespace UnitWatcher
