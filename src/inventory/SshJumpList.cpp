#include "inventory/SshJumpList.h"

#include "store/VelkoraError.h"

#include <QRegularExpression>
#include <optional>

namespace {

// One ProxyJump entry as ssh reads it: an optional "ssh://", the user before the last "@", then the
// host and an optional port after ":" (an IPv6 address in brackets).
std::optional<SshJumpList::Hop> parseHop(QStringView entry) {
    if (entry.startsWith(u"ssh://"))
        entry = entry.sliced(6);
    SshJumpList::Hop hop;
    if (const qsizetype at = entry.lastIndexOf(u'@'); at >= 0) {
        hop.userName = entry.first(at).toString();
        entry = entry.sliced(at + 1);
        if (hop.userName.isEmpty())
            return std::nullopt;
    }
    QStringView port;
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        const QStringView rest = entry.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
        port = rest.isEmpty() ? QStringView() : rest.sliced(1);
        entry = entry.sliced(1, close - 1);
    } else if (const qsizetype colon = entry.indexOf(u':'); colon >= 0) {
        port = entry.sliced(colon + 1);
        entry = entry.first(colon);
    }
    if (entry.isEmpty() || entry.contains(u' '))
        return std::nullopt;
    hop.host = entry.toString();
    if (!port.isNull()) {
        bool number = false;
        hop.port = port.toInt(&number);
        if (!number || hop.port < 1 || hop.port > 65535)
            return std::nullopt;
    }
    return hop;
}

bool saysNone(const QStringList &arguments) {
    return arguments.size() == 1 && arguments.constFirst().compare(u"none", Qt::CaseInsensitive) == 0;
}

} // namespace

namespace SshJumpList {

QString Hop::text() const {
    QString text = userName.isEmpty() ? host : userName + u'@' + host;
    if (port > 0)
        text += u':' + QString::number(port);
    return text;
}

QString jumpOption(const QString &arguments) {
    // "-J hop", or "-o" with ProxyJump or ProxyCommand and its value, in quotes or not.
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s'\"])(?:-J\\s*['\"]?([^'\"\\s]+)|-o\\s*['\"]?((?i:"
                                                          "proxyjump|proxycommand))\\s*[=\\s]\\s*['\"]?([^'\"\\s]+))"));
    for (QRegularExpressionMatchIterator found = option.globalMatch(arguments); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        if (!match.captured(1).isEmpty())
            return QStringLiteral("-J ") + match.captured(1);
        if (match.captured(3).compare(u"none", Qt::CaseInsensitive) == 0)
            continue;
        // A command is named by its option alone: its words are the operator's, not a way Velkora follows.
        const bool jump = match.captured(2).compare(u"proxyjump", Qt::CaseInsensitive) == 0;
        return QStringLiteral("-o ") + match.captured(2) + (jump ? u'=' + match.captured(3) : QString());
    }
    return {};
}

Route parse(const QString &keyword, const QStringList &arguments) {
    if (saysNone(arguments))
        return {};
    if (keyword == u"proxycommand") {
        // What ssh itself runs for a ProxyJump of one hop; any other command is left to ssh.
        static const QRegularExpression forward(QStringLiteral("^(?:\\S*/)?ssh -W (?:%h|\\[%h\\]):%p (\\S+)$"));
        const QString command = arguments.join(u' ');
        const QRegularExpressionMatch match = forward.match(command);
        const std::optional<Hop> hop = match.hasMatch() ? parseHop(match.capturedView(1)) : std::nullopt;
        if (!hop || hop->port > 0)
            return {{},
                    Texts::tr("its ProxyCommand %1 is not supported: Velkora goes through jump hosts as ProxyJump "
                              "or \"ssh -W %h:%p host\" does, and runs no other command.")
                        .arg(command)};
        return {{*hop}, {}};
    }
    Route route;
    const QString list = arguments.join(u' ');
    for (const QStringView entry : QStringView(list).split(u',')) {
        const std::optional<Hop> hop = parseHop(entry);
        if (!hop)
            return {{}, Texts::tr("its ProxyJump %1 is invalid, so ssh would not connect with it.").arg(list)};
        route.hops.append(*hop);
    }
    return route;
}

} // namespace SshJumpList
