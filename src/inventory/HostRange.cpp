#include "inventory/HostRange.h"

#include "inventory/InventoryLimits.h"
#include "store/VelkoraError.h"

#include <QList>

namespace HostRange {

namespace {

// A letter's position here is its value, so lower case comes before upper case: [y:B] gives y, z,
// A, B, while [A:a] is refused.
const QString &letters() {
    static const QString all = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return all;
}

std::optional<int> number(const QString &text) {
    bool parsed = false;
    const int value = text.toInt(&parsed);
    return parsed ? std::optional(value) : std::nullopt;
}

// The values of one "[begin:end]" or "[begin:end:step]".
std::optional<QStringList> values(const QString &range, QString &failure) {
    const QStringList parts = range.split(u':');
    if (parts.size() != 2 && parts.size() != 3) {
        failure = Texts::tr("The range [%1] must be begin:end or begin:end:step.").arg(range);
        return std::nullopt;
    }
    const QString begin = parts.at(0).isEmpty() ? QStringLiteral("0") : parts.at(0);
    const QString &end = parts.at(1);
    const std::optional<int> step = parts.size() == 3 ? number(parts.at(2)) : 1;
    if (end.isEmpty() || !step || *step < 1) {
        failure = Texts::tr("The range [%1] needs an end and a step of 1 or more.").arg(range);
        return std::nullopt;
    }
    const qsizetype firstLetter = begin.size() == 1 ? letters().indexOf(begin) : -1;
    const qsizetype lastLetter = end.size() == 1 ? letters().indexOf(end) : -1;
    QStringList names;
    if (firstLetter >= 0 && lastLetter >= 0) {
        if (firstLetter > lastLetter) {
            failure = Texts::tr("The range [%1] must not end before it begins.").arg(range);
            return std::nullopt;
        }
        for (qsizetype i = firstLetter; i <= lastLetter; i += *step)
            names.append(letters().at(i));
        return names;
    }
    const std::optional<int> first = number(begin);
    const std::optional<int> last = number(end);
    const bool padded = begin.size() > 1 && begin.startsWith(u'0');
    if (!first || !last || *first < 0 || (padded && begin.size() != end.size())) {
        failure =
            Texts::tr("The range [%1] must run between two numbers written equally long, or two letters.").arg(range);
        return std::nullopt;
    }
    if (qint64(*last) - *first >= qint64(InventoryLimits::kMaxRangeHosts) * *step) {
        failure = Texts::tr("The range [%1] gives more than %2 hosts.").arg(range).arg(InventoryLimits::kMaxRangeHosts);
        return std::nullopt;
    }
    for (qint64 i = *first; i <= *last; i += *step)
        names.append(QStringLiteral("%1").arg(i, padded ? int(begin.size()) : 0, 10, QLatin1Char('0')));
    return names;
}

} // namespace

std::optional<QStringList> expand(const QString &pattern, QString &failure) {
    // The pattern as text between ranges: texts[0] range[0] texts[1] range[1] ... texts[n].
    QStringList texts;
    QList<QStringList> ranges;
    qsizetype from = 0;
    qsizetype total = 1;
    while (true) {
        const qsizetype open = pattern.indexOf(u'[', from);
        const qsizetype close = open < 0 ? -1 : pattern.indexOf(u']', open);
        if (close < 0 || !pattern.sliced(open, close - open).contains(u':'))
            break;
        const std::optional<QStringList> range = values(pattern.sliced(open + 1, close - open - 1), failure);
        if (!range)
            return std::nullopt;
        total *= range->size();
        if (total > InventoryLimits::kMaxRangeHosts) {
            failure = Texts::tr("%1 gives more than %2 hosts.").arg(pattern).arg(InventoryLimits::kMaxRangeHosts);
            return std::nullopt;
        }
        texts.append(pattern.sliced(from, open - from));
        ranges.append(*range);
        from = close + 1;
    }
    texts.append(pattern.sliced(from));
    QStringList names{texts.constFirst()};
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        QStringList longer;
        longer.reserve(names.size() * ranges.at(i).size());
        for (const QString &name : std::as_const(names))
            for (const QString &value : ranges.at(i))
                longer.append(name + value + texts.at(i + 1));
        names = longer;
    }
    return names;
}

} // namespace HostRange
