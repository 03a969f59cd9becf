/*
 * Decides by length, characters and range whether a text may serve as a service name or an SSH
 * port. The functions keep no state, and the two rule texts spell out the same limits in words, so
 * a limit changed here has to be changed there too.
 */
#include "store/InputRules.h"

#include "store/VelkoraError.h"

#include <QByteArrayView>
#include <algorithm>

namespace InputRules {

namespace {

constexpr qsizetype kMaxServiceNameLength = 255;
constexpr int kMaxPort = 65535;

bool isUnitNameCharacter(QChar c) {
    // The cast below keeps only the low byte, so without this test U+0161 would pass as 'a'
    // (0x61).
    if (c.unicode() > 0x7f)
        return false;
    const char ascii = char(c.unicode());
    return (ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z') || (ascii >= '0' && ascii <= '9') ||
           QByteArrayView(":-_.\\@").contains(ascii);
}

} // namespace

bool isValidServiceName(const QString &name) {
    if (name.isEmpty() || name.size() > kMaxServiceNameLength || name.startsWith(QLatin1Char('-')))
        return false;
    return std::all_of(name.begin(), name.end(), isUnitNameCharacter);
}

QString serviceNameRule() {
    return Texts::tr("A service name has 1 to 255 letters, digits or any of : - _ . \\ @, and does not start "
                     "with -.");
}

std::optional<int> parsePort(const QString &text) {
    // Digits only: toInt alone would take a sign or surrounding spaces.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool parsed = false;
    const int port = text.toInt(&parsed, 10);
    // Digits too many for an int leave parsed false; "0" and "65536" convert but fail the range,
    // and "0022" gives 22.
    if (!parsed || port < 1 || port > kMaxPort)
        return std::nullopt;
    return port;
}

QString portRule() {
    return Texts::tr("The SSH port must be a number from 1 to 65535.");
}

} // namespace InputRules
