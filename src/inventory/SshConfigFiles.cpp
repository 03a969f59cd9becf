#include "inventory/SshConfigFiles.h"

#include "inventory/InputFile.h"
#include "inventory/InventoryLimits.h"
#include "inventory/SshConfigLine.h"
#include "inventory/SshExpansion.h"
#include "inventory/SshKeywords.h"
#include "store/InputRules.h"
#include "store/VelkoraError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringTokenizer>
#include <algorithm>
#include <glob.h>

namespace {

// The name, as ssh's manual writes it, of an option the import reads that takes yes or no; empty for
// any other.
QString yesOrNoOption(const QString &keyword) {
    static const QHash<QString, QString> names{
        {QStringLiteral("identitiesonly"), QStringLiteral("IdentitiesOnly")},
        {QStringLiteral("pubkeyauthentication"), QStringLiteral("PubkeyAuthentication")},
        {QStringLiteral("passwordauthentication"), QStringLiteral("PasswordAuthentication")},
        {QStringLiteral("kbdinteractiveauthentication"), QStringLiteral("KbdInteractiveAuthentication")},
        {QStringLiteral("challengeresponseauthentication"), QStringLiteral("ChallengeResponseAuthentication")},
        {QStringLiteral("skeyauthentication"), QStringLiteral("SkeyAuthentication")},
        {QStringLiteral("tisauthentication"), QStringLiteral("TisAuthentication")}};
    return names.value(keyword);
}

} // namespace

SshConfigFiles::SshConfigFiles(const QString &path, LocalAccount account)
    : m_account(std::move(account)) {
    load(path, {});
}

// The chain is passed by value, so it holds just this file's ancestors: a file read through two
// Includes side by side is no loop, while one that leads back to an ancestor is.
int SshConfigFiles::load(const QString &path, QStringList chain) {
    const std::optional<QByteArray> content = InputFile::read(path, m_problems);
    if (!content)
        return -1;
    // The slot is taken before the lines are read, so a file stands ahead of those it includes,
    // and the file given first has index 0, where the walk over the entries starts.
    const int index = int(m_files.size());
    m_files.append({path, {}});
    chain.append(QFileInfo(path).canonicalFilePath());
    const QString text = QString::fromUtf8(*content);
    QList<SshConfigEntry> entries;
    int number = 0;
    for (const QStringView lineText : QStringTokenizer(text, u'\n')) {
        const SourceLine source{path, ++number};
        const SshConfigLine line = SshConfigLine::parse(lineText);
        if (!line.error.isEmpty())
            m_problems.append({source, line.error});
        else if (!line.keyword.isEmpty())
            entries.append(entry(line, source, chain));
    }
    // Assigned by index: the Includes above may have grown the list.
    m_files[index].entries = std::move(entries);
    return index;
}

SshConfigEntry SshConfigFiles::entry(const SshConfigLine &line, const SourceLine &source, const QStringList &chain) {
    SshConfigEntry entry{
        SshConfigEntry::Kind::Option, line.keyword, line.arguments, line.rest, source, {}, false, m_entriesRead++, {}};
    if (entry.keyword == u"host" || entry.keyword == u"include") {
        if (entry.arguments.removeAll(QString()) > 0)
            m_problems.append({source, Texts::tr("An empty name (\"\") is left out.")});
    }
    if (entry.keyword == u"host") {
        entry.kind = SshConfigEntry::Kind::Host;
    } else if (entry.keyword == u"match") {
        entry.kind = SshConfigEntry::Kind::Match;
    } else if (entry.keyword == u"include") {
        entry.kind = SshConfigEntry::Kind::Include;
        for (const QString &pattern : std::as_const(entry.arguments))
            entry.included += include(pattern, source, chain);
    } else if (!SshKeywords::isKnown(entry.keyword)) {
        entry.unknown = true;
    } else {
        validate(entry);
    }
    return entry;
}

QList<int> SshConfigFiles::include(const QString &pattern, const SourceLine &source, const QStringList &chain) {
    const bool anchored = pattern.startsWith(u'/') || pattern.startsWith(u'~');
    QString failure;
    const std::optional<QString> expanded =
        SshExpansion::tilde(anchored ? pattern : QStringLiteral("~/.ssh/") + pattern, m_account.home, failure);
    if (!expanded) {
        m_problems.append({source, failure});
        return {};
    }
    glob_t found{};
    const int listed = glob(QFile::encodeName(*expanded).constData(), GLOB_NOSORT, nullptr, &found);
    QList<QByteArray> paths;
    for (size_t i = 0; listed == 0 && i < found.gl_pathc; ++i)
        paths.append(QByteArray(found.gl_pathv[i]));
    globfree(&found);
    if (listed != 0 && listed != GLOB_NOMATCH) {
        m_problems.append({source, Texts::tr("The files of Include %1 cannot be listed.").arg(pattern)});
        return {};
    }
    // ssh reads them in glob's order, which is byte order where ssh runs (it leaves the collation alone).
    std::sort(paths.begin(), paths.end());
    QList<int> indices;
    for (const QByteArray &encoded : std::as_const(paths)) {
        const QString path = QFile::decodeName(encoded);
        const QFileInfo info(path);
        if (info.isDir())
            continue;
        if (chain.contains(info.canonicalFilePath())) {
            m_problems.append(
                {source, Texts::tr("Include %1 reads %2, which is already being read: a loop, not followed.")
                             .arg(pattern, path)});
        } else if (chain.size() > InventoryLimits::kMaxIncludeDepth) {
            m_problems.append({source, Texts::tr("Include %1 is nested more than %2 files deep, where ssh stops; "
                                                 "not followed.")
                                           .arg(pattern)
                                           .arg(InventoryLimits::kMaxIncludeDepth)});
        } else if (m_files.size() >= InventoryLimits::kMaxIncludedFiles) {
            m_problems.append({source, Texts::tr("Include %1 would read more than %2 files in all; not followed.")
                                           .arg(pattern)
                                           .arg(InventoryLimits::kMaxIncludedFiles)});
        } else if (const int index = load(path, chain); index >= 0) {
            indices.append(index);
        }
    }
    return indices;
}

void SshConfigFiles::validate(SshConfigEntry &entry) {
    const QString &value = entry.arguments.constFirst();
    if (entry.keyword == u"port" && !InputRules::parsePort(value))
        entry.error = Texts::tr("Port %1 is no port number (1 to 65535).").arg(value);
    const QString flag = value.toLower();
    const bool yesOrNo = flag == u"yes" || flag == u"no" || flag == u"true" || flag == u"false" ||
                         (entry.keyword == u"pubkeyauthentication" && (flag == u"unbound" || flag == u"host-bound"));
    if (const QString name = yesOrNoOption(entry.keyword); !name.isEmpty() && !yesOrNo)
        entry.error = Texts::tr("%1 %2 is neither yes nor no.").arg(name, value);
    if (!entry.error.isEmpty())
        m_problems.append({entry.source, entry.error});
}
