#pragma once

#include <QString>

// The keywords OpenSSH's client knows (9.2 with Debian's GSSAPI key exchange, its deprecated and
// unsupported ones included, and those later releases added, since the operator's ssh may be newer):
// these it reads or passes over; any other it refuses with "Bad configuration option", which makes ssh
// refuse the whole configuration.
namespace SshKeywords {

// `keyword` in lower case.
bool isKnown(const QString &keyword);
// KbdInteractiveAuthentication and the older names ssh still reads as it.
bool isKbdInteractiveAuthentication(const QString &keyword);

} // namespace SshKeywords
