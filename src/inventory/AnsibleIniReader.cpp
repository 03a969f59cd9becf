/*
 * Turns the text of an INI inventory into calls on an AnsibleInventory, one line at a time.
 * IniLines keeps the group and kind of the current section, so the last header decides whether a
 * line is read as a host, a child group or a variable. Variables, hosts and problems carry the
 * path and line number they came from. A line that cannot be read adds a problem, and reading goes
 * on with the next.
 */
#include "inventory/AnsibleIniReader.h"

#include "store/VelkoraError.h"

#include <QRegularExpression>
#include <QStringTokenizer>
#include <optional>

namespace {

// The words of a host line as a POSIX shell splits them: quotes, backslashes, "#" ending the line.
std::optional<QStringList> shellWords(QStringView line) {
    QStringList words;
    QString word;
    // Kept apart from `word` being empty, so that a quoted empty string still counts as a word.
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Between single quotes a backslash is an ordinary character.
        if (quote == u'\'') {
            if (c == u'\'')
                quote = QChar();
            else
                word.append(c);
        } else if (quote == u'"') {
            // Between double quotes a backslash escapes only a double quote, a backslash, `$` or a
            // backtick; before another character it stays in the word.
            if (c == u'"')
                quote = QChar();
            else if (c == u'\\' && i + 1 < line.size() && QStringView(u"\"\\$`").contains(line[i + 1]))
                word.append(line[++i]);
            else
                word.append(c);
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            inWord = true;
        } else if (c == u'\\' && i + 1 < line.size()) {
            word.append(line[++i]);
            inWord = true;
        } else if (c == u'#') {
            // This also ends a word in progress: `web#1` gives `web`, appended after the loop.
            break;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (!quote.isNull())
        return std::nullopt;
    if (inWord)
        words.append(word);
    return words;
}

// A value of a [group:vars] line, taken out of its quotes as Ansible reads a quoted string.
QString unquoted(const QString &value) {
    // Both ends must carry the same quote, and the length check keeps a lone quote from matching
    // itself. Escapes inside are left as they are.
    if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.at(0)))
        return value.sliced(1, value.size() - 2);
    return value;
}

// Keeps references to the path, the inventory and the problems, so all three must outlive it.
class IniLines {
public:
    IniLines(const QString &path, AnsibleInventory &inventory, QList<ReadProblem> &problems)
        : m_path(path)
        , m_inventory(inventory)
        , m_problems(problems) {}

    void read(QStringView line, int number) {
        const SourceLine source{m_path, number};
        const QString text = line.trimmed().toString();
        if (text.isEmpty() || text.startsWith(u'#') || text.startsWith(u';'))
            return;
        // "[::1]:2222" is a host: a section header ends in "]".
        if (text.startsWith(u'[') && (text.endsWith(u']') || header().match(text).hasMatch()))
            section(text, source);
        else if (m_kind == Kind::Hosts)
            hostLine(text, source);
        else if (m_kind == Kind::Children)
            m_inventory.addChild(m_group, text, source);
        else if (m_kind == Kind::Vars)
            variableLine(text, source);
    }

private:
    // read() has no branch for Skipped, which is how the lines under an unusable header are
    // dropped.
    enum class Kind { Hosts, Children, Vars, Skipped };

    static const QRegularExpression &header() {
        // The name may hold no colon, so `[::1]:2222` does not match. `[web:vars] # note` does,
        // and captures `web` and `vars`.
        static const QRegularExpression pattern(QStringLiteral(R"(^\[([^:\]\s]+)(?::(\w+))?\]\s*(?:[#;].*)?$)"));
        return pattern;
    }

    void section(const QString &text, const SourceLine &source) {
        const QRegularExpressionMatch match = header().match(text);
        // Set before the checks, so that after a bad header the following lines do not land in the
        // previous group.
        m_kind = Kind::Skipped;
        if (!match.hasMatch()) {
            m_problems.append({source, Texts::tr("%1 is no section header; the lines up to the next one are "
                                                 "left out.")
                                           .arg(text)});
            return;
        }
        m_group = match.captured(1);
        const QString kind = match.captured(2);
        if (kind.isEmpty() || kind == u"hosts")
            m_kind = Kind::Hosts;
        else if (kind == u"children")
            m_kind = Kind::Children;
        else if (kind == u"vars")
            m_kind = Kind::Vars;
        else
            m_problems.append(
                {source,
                 Texts::tr("The section [%1] has the unknown type %2; its lines are left out.").arg(m_group, kind)});
        // Makes the group known even when no lines follow its header.
        if (m_kind != Kind::Skipped)
            m_inventory.addGroup(m_group);
    }

    void hostLine(const QString &text, const SourceLine &source) {
        const std::optional<QStringList> words = shellWords(text);
        if (!words) {
            m_problems.append({source, Texts::tr("A quote is opened and not closed.")});
            return;
        }
        // constFirst() and sliced(1) below need at least one word.
        if (words->isEmpty())
            return;
        AnsibleInventory::Variables variables;
        for (const QString &word : words->sliced(1)) {
            // Only the first `=` separates, so `a=b=c` sets `a` to `b=c`. At position 0 there
            // would be no name.
            const qsizetype equals = word.indexOf(u'=');
            if (equals <= 0) {
                m_problems.append({source, Texts::tr("%1 is not name=value; the line is left out.").arg(word)});
                // Leaves before addHosts, so one bad word drops the host along with its other
                // variables.
                return;
            }
            variables.insert(word.first(equals), {word.sliced(equals + 1), source});
        }
        m_inventory.addHosts(m_group, words->constFirst(), variables, source);
    }

    void variableLine(const QString &text, const SourceLine &source) {
        const qsizetype equals = text.indexOf(u'=');
        if (equals <= 0) {
            m_problems.append({source, Texts::tr("%1 is not name=value; the line is left out.").arg(text)});
            return;
        }
        // Spaces around the `=` go before the quotes do: `a = "b "` sets `a` to `b` and a space.
        m_inventory.setGroupVariable(m_group, text.first(equals).trimmed(),
                                     {unquoted(text.sliced(equals + 1).trimmed()), source});
    }

    const QString &m_path;
    AnsibleInventory &m_inventory;
    QList<ReadProblem> &m_problems;
    QString m_group = QStringLiteral("ungrouped");
    Kind m_kind = Kind::Hosts;
};

} // namespace

namespace AnsibleIniReader {

void read(const QString &text, const QString &path, AnsibleInventory &inventory, QList<ReadProblem> &problems) {
    IniLines lines(path, inventory, problems);
    int number = 0;
    // The tokenizer keeps empty parts, so blank lines are counted and the numbers, from 1, match
    // the text.
    for (const QStringView line : QStringTokenizer(text, u'\n'))
        lines.read(line, ++number);
}

} // namespace AnsibleIniReader
