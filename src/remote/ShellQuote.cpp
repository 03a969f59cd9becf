/*
 * Turns a list of arguments into one command line for a remote shell; command() sends each element
 * through word(), so an empty one still arrives, as ''.
 */
#include "remote/ShellQuote.h"

namespace ShellQuote {

QString word(const QString &word) {
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString command(const QStringList &words) {
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &w : words)
        quoted.append(word(w));
    return quoted.join(QLatin1Char(' '));
}

} // namespace ShellQuote
