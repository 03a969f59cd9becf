#pragma once

#include <QStringView>

// The keywords OpenSSH's client (9.2, with Debian's GSSAPI key exchange) knows, its deprecated and
// unsupported ones included: these it reads or passes over; any other it refuses with "Bad configuration
// option", which makes ssh refuse the whole configuration.
namespace SshKeywords {

// `keyword` in lower case.
bool isKnown(QStringView keyword);
// KbdInteractiveAuthentication and the older names ssh still reads as it.
bool isKbdInteractiveAuthentication(QStringView keyword);

} // namespace SshKeywords
