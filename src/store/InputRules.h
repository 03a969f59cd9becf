#pragma once

#include <QString>
#include <optional>

// What a server may be given: the rules that keep a typed or stored text from turning into
// something else on the server (a unit pattern, an option) or in libssh (a port cut to 16 bits).
namespace InputRules {

// A unit name as systemd takes it: letters, digits and ":-_.\@", 1 to 255 characters, not starting
// with "-". Glob characters are refused, since systemctl would read the name as a pattern over all units.
bool isValidServiceName(const QString &name);
// The rule, said to the operator when a name is refused.
QString serviceNameRule();

// The port as a number from 1 to 65535, or nothing for any other text.
std::optional<int> parsePort(const QString &text);
QString portRule();

} // namespace InputRules
