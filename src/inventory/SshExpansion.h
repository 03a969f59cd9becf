#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The "~" and "%" forms ssh expands in HostName and IdentityFile. Nothing is looked up: a form that
// would need more than the values given (another user's home, an environment variable, a token not
// given) is refused with a reason, and the host is then not imported rather than guessed.
namespace SshExpansion {

using Tokens = QList<std::pair<QChar, QString>>;

// `text` with "%%" and the given tokens replaced, or nothing with the reason in `failure`. ssh's
// ${NAME} environment forms are refused where `variablesAllowed` (IdentityFile; HostName takes them
// as plain text).
std::optional<QString> tokens(const QString &text, const Tokens &values, bool variablesAllowed, QString &failure);
// "~" and "~/..." at the start of a path made absolute under `home`.
std::optional<QString> tilde(const QString &path, const QString &home, QString &failure);

} // namespace SshExpansion
