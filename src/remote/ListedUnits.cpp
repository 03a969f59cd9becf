#include "remote/ListedUnits.h"

#include "store/InputRules.h"
#include "store/VelkoraError.h"

#include <QStringDecoder>
#include <array>

namespace ListedUnits {

namespace {

constexpr std::array kUnitTypes{u"service", u"socket", u"target", u"device", u"mount", u"automount",
                                u"swap",    u"timer",  u"path",   u"slice",  u"scope"};
constexpr std::array kLoadStates{u"loaded", u"not-found", u"bad-setting", u"error", u"masked", u"merged", u"stub"};
constexpr std::array kActiveStates{u"active",     u"reloading",    u"inactive",   u"failed",
                                   u"activating", u"deactivating", u"maintenance"};

template <size_t N> bool isOneOf(QStringView word, const std::array<const char16_t *, N> &words) {
    for (const char16_t *known : words) {
        if (word == QStringView(known))
            return true;
    }
    return false;
}

bool isSubState(QStringView word) {
    if (word.isEmpty())
        return false;
    for (const QChar c : word) {
        if (!((c >= u'a' && c <= u'z') || c == u'-'))
            return false;
    }
    return true;
}

// The line's text up to 60 characters, for the operator.
QString shown(QStringView line) {
    constexpr qsizetype kShown = 60;
    return line.size() > kShown ? line.left(kShown).toString() + QChar(0x2026) : line.toString();
}

// The next word of `line` from `at` on, and `at` moved past it and the blanks after it.
QStringView nextWord(QStringView line, qsizetype &at) {
    const qsizetype start = at;
    while (at < line.size() && line.at(at) != u' ' && line.at(at) != u'\t')
        ++at;
    const QStringView word = line.mid(start, at - start);
    while (at < line.size() && (line.at(at) == u' ' || line.at(at) == u'\t'))
        ++at;
    return word;
}

} // namespace

std::variant<ListedUnit, QString> readLine(QStringView line) {
    qsizetype at = 0;
    while (at < line.size() && line.at(at) == u' ')
        ++at;
    QStringView first = nextWord(line, at);
    // Without --plain, systemd marks units that are not well ("●", or "*" where the terminal has no UTF-8).
    if (first == u"\u25cf" || first == u"*")
        first = nextWord(line, at);
    const QStringView load = nextWord(line, at);
    const QStringView active = nextWord(line, at);
    const QStringView sub = nextWord(line, at);
    if (sub.isEmpty())
        return Texts::tr("\"%1\" is not a unit, its load, active and sub states.").arg(shown(line));
    const QString name = first.toString();
    if (!isUnitName(name))
        return Texts::tr("\"%1\" is not a valid unit name.").arg(shown(name));
    if (!isOneOf(load, kLoadStates))
        return Texts::tr("%1 has a load state systemd does not print: \"%2\".").arg(name, shown(load));
    if (!isOneOf(active, kActiveStates))
        return Texts::tr("%1 has an active state systemd does not print: \"%2\".").arg(name, shown(active));
    if (!isSubState(sub))
        return Texts::tr("%1 has a sub state systemd does not print: \"%2\".").arg(name, shown(sub));
    QStringView description = line.mid(at);
    while (description.endsWith(u' '))
        description.chop(1);
    return ListedUnit{name, load.toString(), active.toString(), sub.toString(), description.toString()};
}

bool isUnitName(const QString &name) {
    // The root mount and slice ("-.mount", "-.slice") start with "-", which the store's rule refuses for
    // a name the operator types.
    const bool root = name.startsWith(u'-') && InputRules::isValidServiceName(name.mid(1));
    if ((!root && !InputRules::isValidServiceName(name)) || name.count(u'@') > 1)
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || !isOneOf(QStringView(name).mid(dot + 1), kUnitTypes))
        return false;
    // "@" ends the prefix of a template or an instance, never the name's start.
    const qsizetype at = name.indexOf(u'@');
    return at != 0 && (at < 0 || at < dot);
}

UnitListing parse(const QByteArray &raw) {
    UnitListing listing;
    const auto tell = [&listing](qsizetype lineNumber, const QString &reason) {
        if (++listing.badLines <= kMaxProblemsTold)
            listing.problems.append(Texts::tr("Line %1: %2").arg(lineNumber).arg(reason));
    };
    qsizetype lineNumber = 0;
    for (qsizetype start = 0; start < raw.size();) {
        ++lineNumber;
        const qsizetype end = raw.indexOf('\n', start);
        const qsizetype lineEnd = end < 0 ? raw.size() : end;
        const QByteArrayView bytes(raw.constData() + start, lineEnd - start);
        start = lineEnd + 1;
        if (end < 0) {
            tell(lineNumber, Texts::tr("the listing ends in the middle of this line; it was cut short."));
            break;
        }
        if (bytes.size() > kMaxLineBytes) {
            tell(lineNumber, Texts::tr("the line is %1 bytes long, longer than systemd writes one.").arg(bytes.size()));
            continue;
        }
        if (listing.units.size() == kMaxUnits) {
            tell(lineNumber, Texts::tr("more than %1 units; the rest are left out.").arg(kMaxUnits));
            break;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(bytes);
        if (decoder.hasError()) {
            tell(lineNumber, Texts::tr("the line is not valid UTF-8."));
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        auto unit = readLine(line);
        if (auto *reason = std::get_if<QString>(&unit))
            tell(lineNumber, *reason);
        else
            listing.units.append(std::move(std::get<ListedUnit>(unit)));
    }
    return listing;
}

} // namespace ListedUnits
