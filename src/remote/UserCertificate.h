#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

struct ssh_key_struct;

// A user certificate beside a private key file, where OpenSSH looks for it ("KEY-cert.pub"): the login
// offers the certificate instead of the bare key, and one that cannot be valid for this login is refused
// here, with the reason, before it is sent (the server would only say no).
namespace UserCertificate {

// The certificate's path for a key file.
QString pathFor(const QString &keyPath);
// Gives the unlocked key the certificate beside its file, if there is one. Throws VelkoraError
// (FailureKind::NotAPrivateKey) for a certificate that cannot be read or is not the key's.
void attach(const QString &keyPath, ssh_key_struct *key);
// Why the certificate beside the key file is of no use for logging in as `user` at `now`: expired, not
// valid yet, or for other users; nothing when it is fine or there is none.
std::optional<QString> refusalFor(const QString &keyPath, const QString &user,
                                  const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace UserCertificate
