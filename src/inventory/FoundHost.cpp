#include "inventory/FoundHost.h"

#include "store/VelkoraError.h"

QString SourceLine::text() const {
    return line > 0 ? Texts::tr("%1 line %2").arg(file).arg(line) : file;
}

QString ReadProblem::text() const {
    return Texts::tr("%1: %2").arg(source.text(), message);
}

QString FoundHost::secret(const QString &sharedLogin, const QString &sharedSudo) const {
    if (login.usesKey())
        return sudoPassword.isEmpty() ? sharedSudo : sudoPassword;
    return loginPassword.isEmpty() ? sharedLogin : loginPassword;
}
