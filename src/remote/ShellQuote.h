#pragma once

#include <QStringList>

namespace ShellQuote {

// One word for a POSIX shell: in single quotes, an inner single quote written as '\''. csh and tcsh, which
// sshd may run a command line through, read it the same for words without "!" or a line feed, as every unit
// name is (a backslash and "@" stay as they are).
QString word(const QString &word);
// The words quoted one by one and joined by single spaces, so that each reaches the program as one argument.
QString command(const QStringList &words);

} // namespace ShellQuote
