/*
 * Splits one line in two stages: parse() trims it and cuts off the keyword and separator, then
 * splitArguments() breaks the remainder into words. The keyword is stored last, so a line with an
 * error leaves it empty, and a caller has to look at the error before taking the line for a blank
 * one.
 */
#include "inventory/SshConfigLine.h"

#include "store/VelkoraError.h"

#include <optional>

namespace {

// The carriage return counts as blank, so files with Windows line ends read the same.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The words of the text after the keyword, or nothing when a quote is left open.
std::optional<QStringList> splitArguments(QStringView text) {
    QStringList words;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        if (text[i] == u' ' || text[i] == u'\t') {
            ++i;
            continue;
        }
        // A "#" inside a word is kept: "a#b" is one argument, while "a #b" gives just "a".
        if (text[i] == u'#')
            break;
        // Quotes may open and close within a word: a"b c"d gives the single word "ab cd", and a
        // bare "" gives an empty word.
        QString word;
        QChar quote;
        for (; i < size; ++i) {
            const QChar c = text[i];
            // A backslash before any other character stays in the word. An escaped space counts
            // only outside quotes, since inside them a space needs no escape.
            if (c == u'\\' && i + 1 < size &&
                (text[i + 1] == u'\'' || text[i + 1] == u'"' || text[i + 1] == u'\\' ||
                 (quote.isNull() && text[i + 1] == u' '))) {
                word.append(text[++i]);
            } else if (quote.isNull() && (c == u' ' || c == u'\t')) {
                break;
            } else if (quote.isNull() && (c == u'"' || c == u'\'')) {
                quote = c;
            } else if (!quote.isNull() && c == quote) {
                quote = QChar();
            } else {
                word.append(c);
            }
        }
        if (!quote.isNull())
            return std::nullopt;
        words.append(word);
    }
    return words;
}

} // namespace

SshConfigLine SshConfigLine::parse(QStringView text) {
    SshConfigLine line;
    qsizetype end = text.size();
    while (end > 0 && (isBlank(text[end - 1]) || text[end - 1] == u'\f'))
        --end;
    qsizetype i = 0;
    while (i < end && isBlank(text[i]))
        ++i;
    const qsizetype keywordStart = i;
    while (i < end && !isBlank(text[i]) && text[i] != u'=' && text[i] != u'"')
        ++i;
    const QStringView keyword = text.sliced(keywordStart, i - keywordStart);
    if (keyword.isEmpty() || keyword.startsWith(u'#'))
        return line;
    // One "=" may stand between the keyword and its arguments, with white space on either side.
    while (i < end && isBlank(text[i]))
        ++i;
    // Only one "=" is skipped: "Port = 22" leaves "22", but "Port == 22" leaves "= 22".
    if (i < end && text[i] == u'=') {
        ++i;
        while (i < end && isBlank(text[i]))
            ++i;
    }
    const QString name = keyword.toString().toLower();
    // Kept as written, with its quotes, backslashes and any "#" part.
    line.rest = text.sliced(i, end - i).toString();
    const std::optional<QStringList> arguments = splitArguments(line.rest);
    if (!arguments) {
        line.error = Texts::tr("A quote is opened and not closed.");
        return line;
    }
    if (arguments->isEmpty()) {
        line.error = Texts::tr("%1 has no value.").arg(keyword.toString());
        return line;
    }
    line.keyword = name;
    line.arguments = *arguments;
    return line;
}
