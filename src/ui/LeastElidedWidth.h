#pragma once

#include <QFontMetrics>
#include <QStringLiteral>

// What any elided text keeps at least, in the elided label and button alike: an ellipsis and a few
// characters either side.
inline int leastElidedWidth(const QFontMetrics &metrics) {
    return metrics.horizontalAdvance(QStringLiteral("M…M"));
}
