/*
 * Expands the short forms in host names and key paths from the values the caller hands in. Both
 * functions write to the failure text only when they refuse, so a caller can pass one string
 * through several calls and find the reason afterwards.
 */
#include "inventory/SshExpansion.h"

#include "store/VelkoraError.h"

#include <algorithm>

namespace SshExpansion {

std::optional<QString> tokens(const QString &text, const Tokens &values, bool variablesAllowed, QString &failure) {
    QString expanded;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only "${" is refused; a "$" followed by anything else is plain text.
        if (variablesAllowed && c == u'$' && i + 1 < text.size() && text[i + 1] == u'{') {
            failure = Texts::tr("%1 uses an environment variable, which Velkora does not expand.").arg(text);
            return std::nullopt;
        }
        if (c != u'%') {
            expanded.append(c);
            continue;
        }
        if (++i == text.size()) {
            failure = Texts::tr("%1 ends in a lone %.").arg(text);
            return std::nullopt;
        }
        if (text[i] == u'%') {
            expanded.append(u'%');
            continue;
        }
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const std::pair<QChar, QString> &token) { return token.first == text[i]; });
        if (value == values.end()) {
            // The text and the letter go into one arg() call, so a "%2" within the text is not
            // taken for a place to fill.
            failure = Texts::tr("%1 uses %%2, which Velkora does not expand here.").arg(text, text[i]);
            return std::nullopt;
        }
        // The inserted value is not scanned again, so a "%" in it stays as it is.
        expanded.append(value->second);
    }
    return expanded;
}

std::optional<QString> tilde(const QString &path, const QString &home, QString &failure) {
    if (!path.startsWith(u'~'))
        return path;
    if (path.size() > 1 && path[1] != u'/') {
        failure = Texts::tr("%1 names another user's home folder, which Velkora does not look up.").arg(path);
        return std::nullopt;
    }
    // ssh joins the home folder and the rest with one slash, however many follow the "~".
    qsizetype rest = 1;
    while (rest < path.size() && path[rest] == u'/')
        ++rest;
    // Under /home/me, "~//keys/a" gives "/home/me/keys/a", and "~" alone gives "/home/me/".
    return home + (home.endsWith(u'/') ? QString() : QStringLiteral("/")) + path.sliced(rest);
}

} // namespace SshExpansion
