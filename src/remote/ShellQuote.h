#pragma once

#include <QStringList>

namespace ShellQuote {

// One word for a POSIX shell: in single quotes, an inner single quote written as '\''.
QString word(const QString &word);
// The words quoted one by one and joined by single spaces, so that each reaches the program as one argument.
QString command(const QStringList &words);

} // namespace ShellQuote
