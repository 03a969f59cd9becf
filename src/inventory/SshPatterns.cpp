/*
 * Decides whether a host name fits the patterns of a Host line. The matcher compares one name with
 * one pattern and knows nothing of "!", which hostLineApplies() strips off first.
 */
#include "inventory/SshPatterns.h"

namespace SshPatterns {

bool matches(QStringView text, QStringView pattern) {
    // Greedy matching that goes back to the last "*" on a mismatch: linear in practice, and at worst
    // text length times pattern length, never exponential.
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starPattern = -1;
    qsizetype starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || (pattern[p] != u'*' && pattern[p] == text[t]))) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = p++;
            starText = t;
        } else if (starPattern >= 0) {
            // The last "*" takes one more character and matching resumes behind it. For "aab" and
            // "*ab", the "b" fails at the second "a", so the star takes the first "a" and "ab"
            // fits.
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool hostLineApplies(QStringView host, const QStringList &patterns) {
    bool applies = false;
    for (const QString &pattern : patterns) {
        const bool negated = pattern.startsWith(u'!');
        if (!matches(host, negated ? QStringView(pattern).sliced(1) : QStringView(pattern)))
            continue;
        // A negated match decides at once, wherever it stands: "* !web" does not apply to web. A
        // line with only negated patterns applies to no host.
        if (negated)
            return false;
        applies = true;
    }
    return applies;
}

bool isConcreteName(QStringView pattern) {
    return !pattern.isEmpty() && !pattern.startsWith(u'!') && !pattern.contains(u'*') && !pattern.contains(u'?');
}

} // namespace SshPatterns
