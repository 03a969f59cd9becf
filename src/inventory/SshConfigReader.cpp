#include "inventory/SshConfigReader.h"

#include "inventory/InventoryLimits.h"
#include "inventory/SshConfigFiles.h"
#include "inventory/SshExpansion.h"
#include "inventory/SshHostBlocks.h"
#include "inventory/SshHostNames.h"
#include "inventory/SshJumpList.h"
#include "inventory/SshKeywords.h"
#include "inventory/SshPatterns.h"
#include "store/VelkoraError.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

namespace {

// Where ssh looks for keys when no IdentityFile is given, in its order.
const QStringList &defaultIdentityFiles() {
    static const QStringList files{QStringLiteral("~/.ssh/id_rsa"),        QStringLiteral("~/.ssh/id_ecdsa"),
                                   QStringLiteral("~/.ssh/id_ecdsa_sk"),   QStringLiteral("~/.ssh/id_ed25519"),
                                   QStringLiteral("~/.ssh/id_ed25519_sk"), QStringLiteral("~/.ssh/id_xmss"),
                                   QStringLiteral("~/.ssh/id_dsa")};
    return files;
}

// Jump hosts on the way to one host, counted along the longest chain: far beyond any real network, and a
// bound on a way that the files make go round.
constexpr qsizetype kMaxJumps = 32;

// A yes/no value that has been checked: "no" and "false" say no, anything else ssh takes as yes
// (PubkeyAuthentication's "unbound" and "host-bound" included).
bool isYes(const QString &value) {
    return value.compare(u"no", Qt::CaseInsensitive) != 0 && value.compare(u"false", Qt::CaseInsensitive) != 0;
}

// ssh's login methods, in its order when PreferredAuthentications is not given.
const QStringList &defaultMethods() {
    static const QStringList methods{QStringLiteral("gssapi-with-mic"), QStringLiteral("publickey"),
                                     QStringLiteral("keyboard-interactive"), QStringLiteral("password")};
    return methods;
}

// Whether IgnoreUnknown, as a host obtained it, passes over an unknown keyword that comes after it.
bool ignores(const SshConfigEntry *ignoreUnknown, const SshConfigEntry &unknown) {
    if (ignoreUnknown == nullptr || ignoreUnknown->order > unknown.order)
        return false;
    // A comma-separated list of patterns, matched as ssh matches them against the lower-case keyword.
    bool ignored = false;
    for (const QString &pattern : ignoreUnknown->arguments.constFirst().toLower().split(u',')) {
        const bool negated = pattern.startsWith(u'!');
        if (!SshPatterns::matches(unknown.keyword, negated ? QStringView(pattern).sliced(1) : QStringView(pattern)))
            continue;
        if (negated)
            return false;
        ignored = true;
    }
    return ignored;
}

// The settings ssh would obtain for one host name: for each, the first value given in a block that
// applies to the host.
class HostSettings {
public:
    HostSettings(const SshHostBlocks &blocks, const QString &host) {
        for (const SshConfigEntry *entry : blocks.optionsFor(host))
            apply(*entry);
    }

    std::optional<QString> hostName;
    std::optional<int> port;
    std::optional<QString> user;
    QStringList identityFiles;
    std::optional<bool> identitiesOnly;
    std::optional<bool> pubkeyAuthentication;
    std::optional<bool> passwordAuthentication;
    std::optional<bool> kbdInteractiveAuthentication;
    std::optional<QStringList> preferredAuthentications;
    std::optional<QString> identityAgent;
    QStringList certificateFiles;
    std::optional<SshJumpList::Route> proxy;
    // The IgnoreUnknown line the host obtained, if any.
    const SshConfigEntry *ignoreUnknown = nullptr;
    // The first line that would have given a setting and cannot: how ssh reaches the host is unknown.
    QString refused;

private:
    bool m_jumpNone = false;

    template <typename T> bool unset(const std::optional<T> &setting, const SshConfigEntry &entry) {
        if (setting)
            return false;
        if (entry.error.isEmpty())
            return true;
        if (refused.isEmpty())
            refused = ReadProblem{entry.source, entry.error}.text();
        return false;
    }

    void flag(std::optional<bool> &setting, const SshConfigEntry &entry) {
        if (unset(setting, entry))
            setting = isYes(entry.arguments.constFirst());
    }

    // The first of ProxyJump and ProxyCommand counts, save that "ProxyJump none" keeps out only the ProxyJump
    // lines after it, not a ProxyCommand.
    void applyProxy(const SshConfigEntry &entry) {
        const bool jump = entry.keyword == u"proxyjump";
        if ((jump && m_jumpNone) || !unset(proxy, entry))
            return;
        SshJumpList::Route route = SshJumpList::parse(entry.keyword, entry.arguments);
        if (jump && route.hops.isEmpty() && route.refused.isEmpty())
            m_jumpNone = true;
        else
            proxy = std::move(route);
    }

    void apply(const SshConfigEntry &entry) {
        const QString &value = entry.arguments.constFirst();
        const QString &keyword = entry.keyword;
        if (keyword == u"hostname" && unset(hostName, entry))
            hostName = value;
        else if (keyword == u"port" && !port)
            port = unset(port, entry) ? value.toInt() : 0; // 0: the port ssh would refuse is no port at all
        else if (keyword == u"user" && unset(user, entry))
            user = value;
        else if (keyword == u"identitiesonly")
            flag(identitiesOnly, entry);
        else if (keyword == u"pubkeyauthentication")
            flag(pubkeyAuthentication, entry);
        else if (keyword == u"passwordauthentication")
            flag(passwordAuthentication, entry);
        else if (SshKeywords::isKbdInteractiveAuthentication(keyword))
            flag(kbdInteractiveAuthentication, entry);
        else if (keyword == u"preferredauthentications" && unset(preferredAuthentications, entry))
            preferredAuthentications = value.split(u',');
        else if (keyword == u"identityagent" && unset(identityAgent, entry))
            identityAgent = value;
        else if (keyword == u"ignoreunknown" && ignoreUnknown == nullptr)
            ignoreUnknown = &entry;
        else if (keyword == u"proxyjump" || keyword == u"proxycommand")
            applyProxy(entry);
        else if (keyword == u"identityfile" && value.compare(u"none", Qt::CaseInsensitive) != 0 &&
                 !identityFiles.contains(value) && identityFiles.size() < InventoryLimits::kMaxIdentityFiles)
            identityFiles.append(value);
        else if (keyword == u"certificatefile" && value.compare(u"none", Qt::CaseInsensitive) != 0 &&
                 !certificateFiles.contains(value) && certificateFiles.size() < InventoryLimits::kMaxIdentityFiles)
            certificateFiles.append(value);
    }
};

class HostRows {
public:
    HostRows(const SshConfigFiles &files, const LocalAccount &account)
        : m_files(files)
        , m_blocks(files)
        , m_account(account)
        , m_agentAtHand(!account.agentSocket.isEmpty() && QFileInfo::exists(account.agentSocket)) {
        for (const SshConfigFile &file : files.files())
            for (const SshConfigEntry &entry : file.entries)
                if (entry.unknown)
                    m_unknown.append(&entry);
        std::sort(m_unknown.begin(), m_unknown.end(),
                  [](const SshConfigEntry *a, const SshConfigEntry *b) { return a->order < b->order; });
        if (!files.files().isEmpty())
            collect(0);
        addJumpHosts();
        reportUnknown();
    }

    QList<FoundHost> rows;
    QList<ReadProblem> problems;

private:
    // Every concrete Host name and every Match block, in the order ssh meets them.
    void collect(int file) {
        for (const SshConfigEntry &entry : m_files.files().at(file).entries) {
            if (entry.kind == SshConfigEntry::Kind::Host) {
                for (const QString &pattern : entry.arguments) {
                    if (SshPatterns::isConcreteName(pattern) && !m_named.contains(pattern) && room(entry)) {
                        m_named.insert(pattern);
                        rows.append(host(pattern, entry.source));
                        if (!m_jumpsUsed.isEmpty())
                            m_rowJumps.insert(rows.size() - 1, m_jumpsUsed);
                    }
                }
            } else if (entry.kind == SshConfigEntry::Kind::Match && !m_matches.contains(entry.source.text()) &&
                       room(entry)) {
                m_matches.insert(entry.source.text());
                rows.append(match(entry));
            } else if (entry.kind == SshConfigEntry::Kind::Include) {
                for (const int included : entry.included)
                    collect(included);
            }
        }
    }

    // Whether one more row may be listed; the first one that may not is reported.
    bool room(const SshConfigEntry &entry) {
        if (rows.size() < InventoryLimits::kMaxHosts)
            return true;
        if (problems.isEmpty())
            problems.append({entry.source, Texts::tr("The configuration has more than %1 hosts; the rest are not "
                                                     "read.")
                                               .arg(InventoryLimits::kMaxHosts)});
        return false;
    }

    static FoundHost match(const SshConfigEntry &entry) {
        FoundHost row;
        row.name = QStringLiteral("Match ") + entry.arguments.join(u' ');
        row.source = entry.source;
        row.skipReason = Texts::tr("Match blocks are not read: Velkora never runs their commands and does not "
                                   "apply their settings to any host.");
        return row;
    }

    FoundHost host(const QString &name, const SourceLine &source) {
        m_jumpsUsed.clear();
        QStringList visiting{name};
        return host(name, {}, source, std::nullopt, visiting);
    }

    // The row of a host, or of a jump host with the user and port its jump list gives it (`given`).
    // `through`: the jump host a jump list puts before it, in place of its own way; none: its own way.
    // `visiting`: the names on the way being worked out, the host's own last.
    FoundHost host(const QString &name, const SshJumpList::Hop &given, const SourceLine &source,
                   const std::optional<QString> &through, QStringList &visiting) {
        const HostSettings settings(m_blocks, name);
        m_ignoresObtained.insert(settings.ignoreUnknown);
        FoundHost row;
        row.name = name;
        row.source = source;
        QString failure;
        row.address = SshHostNames::address(settings.hostName, name, failure).value_or(QString());
        row.port = given.port > 0 ? given.port : settings.port.value_or(22);
        row.userName = given.userName.isEmpty() ? settings.user.value_or(m_account.userName) : given.userName;
        chooseLogin(settings, row, failure);
        row.jumpHost = through.value_or(QString());
        if (!through && settings.proxy && failure.isEmpty())
            route(*settings.proxy, source, row, failure, visiting);
        // A line that cannot be read weighs most: it is what the operator must fix first.
        const QString badLine = badLineFor(settings);
        row.skipReason = !settings.refused.isEmpty() ? settings.refused : !badLine.isEmpty() ? badLine : failure;
        return row;
    }

    // Gives the row the jump host just before it: the last hop of ssh's list, which travels from the first.
    // The first hop goes its own way; ssh sends each later one through the hop before it.
    void route(const SshJumpList::Route &way, const SourceLine &source, FoundHost &row, QString &failure,
               QStringList &visiting) {
        if (!way.refused.isEmpty()) {
            failure = way.refused;
            return;
        }
        std::optional<QString> through;
        for (const SshJumpList::Hop &hop : way.hops) {
            const FoundHost *jump = jumpHost(hop, source, through, visiting, row.name, failure);
            if (jump == nullptr)
                return;
            through = jump->address;
        }
        row.jumpHost = through.value_or(QString());
    }

    // The row of a jump host, worked out once for each way to it; nothing when it cannot be imported (the
    // reason in `failure`).
    const FoundHost *jumpHost(const SshJumpList::Hop &hop, const SourceLine &source,
                              const std::optional<QString> &through, QStringList &visiting, const QString &target,
                              QString &failure) {
        const QString key = hop.text() + u'\n' + through.value_or(QString());
        auto found = m_jumpHosts.constFind(key);
        if (found == m_jumpHosts.cend()) {
            if (visiting.contains(hop.host) || visiting.size() > kMaxJumps) {
                failure =
                    Texts::tr("its jump hosts come round to %1 again, so ssh would never reach it.").arg(hop.host);
                return nullptr;
            }
            visiting.append(hop.host);
            const qsizetype usedBefore = m_jumpsUsed.size();
            FoundHost jump = host(hop.host, hop, source, through, visiting);
            m_jumpsBelow.insert(key, m_jumpsUsed.sliced(usedBefore));
            visiting.removeLast();
            jump.note = jump.note.isEmpty() ? Texts::tr("The jump host of %1.").arg(target)
                                            : Texts::tr("The jump host of %1. %2").arg(target, jump.note);
            found = m_jumpHosts.insert(key, jump);
            m_jumpOrder.append(key);
        } else {
            m_jumpsUsed.append(m_jumpsBelow.value(key));
        }
        m_jumpsUsed.append(key);
        if (!found->whyNot().isEmpty()) {
            failure = Texts::tr("its jump host %1 cannot be imported: %2").arg(hop.text(), found->whyNot());
            return nullptr;
        }
        return &*found;
    }

    // Each jump host that no row lists yet, after the hosts, in the order first needed. A server is stored
    // once: a host whose way needs a jump host as another row lists it (another user, port, login or way)
    // cannot be imported.
    void addJumpHosts() {
        QHash<QString, qsizetype> listed;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows.at(i).whyNot().isEmpty() && !listed.contains(rows.at(i).address))
                listed.insert(rows.at(i).address, i);
        // Why a host cannot go through each jump host whose row is not the one its way needs.
        QHash<QString, QString> unlike;
        for (const QString &key : std::as_const(m_jumpOrder)) {
            const FoundHost &jump = m_jumpHosts[key];
            if (!jump.whyNot().isEmpty())
                continue;
            if (const qsizetype row = listed.value(jump.address, -1); row >= 0) {
                const FoundHost &other = rows.at(row);
                if (other.port != jump.port || other.userName != jump.userName || other.login != jump.login ||
                    other.jumpHost != jump.jumpHost)
                    unlike.insert(key, Texts::tr("its jump host %1 is listed by %2 (%3) with another user, port, "
                                                 "login or way; a server is stored once.")
                                           .arg(key.section(u'\n', 0, 0), other.name, other.source.text()));
            } else if (rows.size() < InventoryLimits::kMaxHosts) {
                listed.insert(jump.address, rows.size());
                rows.append(jump);
            } else {
                unlike.insert(key, Texts::tr("its jump host %1 is not listed: the configuration has more than %2 "
                                             "hosts.")
                                       .arg(key.section(u'\n', 0, 0))
                                       .arg(InventoryLimits::kMaxHosts));
            }
        }
        for (auto used = m_rowJumps.cbegin(); used != m_rowJumps.cend() && !unlike.isEmpty(); ++used) {
            FoundHost &row = rows[used.key()];
            for (const QString &key : used.value())
                if (row.whyNot().isEmpty() && unlike.contains(key))
                    row.skipReason = unlike.value(key);
        }
        // A host whose jump host cannot come in cannot either; each round settles one more step of a chain.
        for (bool changed = !unlike.isEmpty(); changed;) {
            changed = false;
            QSet<QString> importable;
            for (const FoundHost &row : std::as_const(rows))
                if (row.whyNot().isEmpty())
                    importable.insert(row.address);
            for (FoundHost &row : rows) {
                const QString jumpHost = row.jumpHost.value_or(QString());
                if (row.whyNot().isEmpty() && !jumpHost.isEmpty() && !importable.contains(jumpHost)) {
                    row.skipReason = Texts::tr("its jump host %1 cannot be imported.").arg(jumpHost);
                    changed = true;
                }
            }
        }
    }

    // The first line with a keyword ssh does not know that the host's IgnoreUnknown does not pass over:
    // ssh reads every line of every file for every host and refuses the whole configuration for it.
    QString badLineFor(const HostSettings &settings) const {
        for (const SshConfigEntry *unknown : m_unknown)
            if (!ignores(settings.ignoreUnknown, *unknown))
                return Texts::tr("%1 has an error, so ssh would not connect with it: line %2: %3")
                    .arg(unknown->source.file)
                    .arg(unknown->source.line)
                    .arg(badOption(*unknown));
        return {};
    }

    static QString badOption(const SshConfigEntry &unknown) {
        return Texts::tr("Bad configuration option: %1").arg(unknown.keyword);
    }

    // Each line with an unknown keyword that ssh refuses for some host listed, or for any host when none
    // is. What ssh refuses depends on the IgnoreUnknown a host obtained alone: each one is looked at once.
    void reportUnknown() {
        for (const SshConfigEntry *unknown : std::as_const(m_unknown)) {
            const bool refused = m_ignoresObtained.isEmpty() ||
                                 std::any_of(m_ignoresObtained.cbegin(), m_ignoresObtained.cend(),
                                             [&](const SshConfigEntry *ignore) { return !ignores(ignore, *unknown); });
            if (refused)
                problems.append({unknown->source, badOption(*unknown)});
        }
    }

    struct KeyFiles {
        QStringList named;    // as the files name them, expanded
        QStringList existing; // those that exist, in ssh's order
    };

    // The login ssh would make first of those Velkora makes, its methods tried in its order: a key where
    // ssh would offer one (a key file that exists; the agent's keys when no key file is named), else a
    // password where ssh would ask for one.
    void chooseLogin(const HostSettings &settings, FoundHost &row, QString &failure) const {
        QStringList notes;
        // Once ssh has offered keys: those it had.
        std::optional<KeyFiles> keys;
        for (const QString &method : settings.preferredAuthentications.value_or(defaultMethods())) {
            if (method == u"publickey" && settings.pubkeyAuthentication.value_or(true) && !keys) {
                keys = keyFiles(settings, row, failure);
                if (!keys)
                    return;
                if (keyLogin(settings, *keys, row, notes)) {
                    row.note = notes.join(u' ');
                    return;
                }
            }
            if ((method == u"password" && settings.passwordAuthentication.value_or(true)) ||
                (method == u"keyboard-interactive" && settings.kbdInteractiveAuthentication.value_or(true))) {
                row.login = LoginMethod::password();
                if (keys)
                    notes.append(Texts::tr("None of its key files exists (%1), so it logs in with a password.")
                                     .arg(keys->named.join(QStringLiteral(", "))));
                row.note = notes.join(u' ');
                return;
            }
        }
        failure = Texts::tr("ssh would try no login that Velkora makes (a key, the agent's keys or a password).");
    }

    // The key login ssh would offer first, if it has one: the agent's keys first, unless key files are
    // named (an "agent" login is the agent's keys, a key file login signs with the agent's copy where
    // it holds one) or IdentitiesOnly keeps ssh to the files.
    bool keyLogin(const HostSettings &settings, const KeyFiles &keys, FoundHost &row, QStringList &notes) const {
        const bool agent = agentUsable(settings, row, notes);
        const bool identitiesOnly = settings.identitiesOnly.value_or(false);
        if (!keys.existing.isEmpty() && (!agent || identitiesOnly || !settings.identityFiles.isEmpty())) {
            row.login = LoginMethod::keyFileAt(keys.existing.constFirst());
            row.otherKeyFiles = keys.existing.sliced(1);
        } else if (agent && !identitiesOnly) {
            row.login = LoginMethod::agent();
            if (!settings.identityFiles.isEmpty())
                notes.append(Texts::tr("None of its key files exists (%1), so it logs in with the agent's keys.")
                                 .arg(keys.named.join(QStringLiteral(", "))));
        } else {
            return false;
        }
        if (!settings.certificateFiles.isEmpty())
            notes.append(Texts::tr("Velkora logs in with the key alone; ssh would also offer the certificate %1.")
                             .arg(settings.certificateFiles.join(QStringLiteral(", "))));
        return true;
    }

    // The key files ssh would offer, or nothing when one of them cannot be expanded (the reason in
    // `failure`).
    std::optional<KeyFiles> keyFiles(const HostSettings &settings, const FoundHost &row, QString &failure) const {
        // ssh's own key files are the same for every host that names none: looked at once.
        if (settings.identityFiles.isEmpty()) {
            if (!m_defaultKeys)
                m_defaultKeys = keyFiles(defaultIdentityFiles(), row, failure);
            return m_defaultKeys;
        }
        return keyFiles(settings.identityFiles, row, failure);
    }

    std::optional<KeyFiles> keyFiles(const QStringList &named, const FoundHost &row, QString &failure) const {
        KeyFiles keys;
        for (const QString &file : named) {
            const std::optional<QString> path = expandedPath(file, row, failure);
            if (!path)
                return std::nullopt;
            keys.named.append(*path);
            if (isKeyFile(*path))
                keys.existing.append(*path);
        }
        return keys;
    }

    // Hosts mostly share their key files (ssh's defaults, a fleet's key): each path is looked at once.
    bool isKeyFile(const QString &path) const {
        auto found = m_keyFiles.constFind(path);
        if (found == m_keyFiles.cend()) {
            const QFileInfo key(path);
            found = m_keyFiles.insert(path, key.isAbsolute() && key.isFile());
        }
        return *found;
    }

    std::optional<QString> expandedPath(const QString &file, const FoundHost &row, QString &failure) const {
        // A path without "%" or "$" comes out the same for every host (ssh's defaults): expanded once.
        if (!file.contains(u'%') && !file.contains(u'$')) {
            auto found = m_plainPaths.constFind(file);
            if (found == m_plainPaths.cend()) {
                QString refused;
                const std::optional<QString> path = SshExpansion::tilde(file, m_account.home, refused);
                found = m_plainPaths.insert(file, {path, refused});
            }
            if (!found->first)
                failure = found->second;
            return found->first;
        }
        const SshExpansion::Tokens tokens{
            {u'd', m_account.home}, {u'u', m_account.userName},        {u'h', row.address},
            {u'r', row.userName},   {u'p', QString::number(row.port)}, {u'n', row.name}};
        std::optional<QString> path = SshExpansion::tilde(file, m_account.home, failure);
        if (path)
            path = SshExpansion::tokens(*path, tokens, true, failure);
        return path;
    }

    // Whether ssh would ask the agent that an agent login uses (SSH_AUTH_SOCK's) for keys: one is at
    // hand and IdentityAgent names no other.
    bool agentUsable(const HostSettings &settings, const FoundHost &row, QStringList &notes) const {
        if (!m_agentAtHand)
            return false;
        const QString &socket = m_account.agentSocket;
        if (!settings.identityAgent)
            return true;
        const QString &agent = *settings.identityAgent;
        if (agent.compare(u"none", Qt::CaseInsensitive) == 0)
            return false;
        if (agent == u"SSH_AUTH_SOCK" || agent == u"$SSH_AUTH_SOCK" || agent == u"${SSH_AUTH_SOCK}")
            return true;
        QString failure;
        if (expandedPath(agent, row, failure) == socket)
            return true;
        notes.append(Texts::tr("Its IdentityAgent %1 is not the agent Velkora asks (SSH_AUTH_SOCK).").arg(agent));
        return false;
    }

    const SshConfigFiles &m_files;
    const SshHostBlocks m_blocks;
    const LocalAccount &m_account;
    // Whether SSH_AUTH_SOCK names a socket that is there.
    const bool m_agentAtHand;
    mutable QHash<QString, bool> m_keyFiles;
    mutable std::optional<KeyFiles> m_defaultKeys;
    mutable QHash<QString, std::pair<std::optional<QString>, QString>> m_plainPaths;
    // The lines with keywords ssh does not know, in the order ssh reads them.
    QList<const SshConfigEntry *> m_unknown;
    // The IgnoreUnknown lines the hosts listed obtained; nullptr for a host that obtained none.
    QSet<const SshConfigEntry *> m_ignoresObtained;
    QSet<QString> m_named;
    QSet<QString> m_matches;
    // The jump hosts worked out, by their jump list entry and the jump host before them, and in the
    // order first needed.
    QHash<QString, FoundHost> m_jumpHosts;
    QStringList m_jumpOrder;
    // The jump hosts each one's own way goes through, by the same keys.
    QHash<QString, QStringList> m_jumpsBelow;
    // The jump hosts the host being worked out goes through, and those of each row that goes through any.
    QStringList m_jumpsUsed;
    QHash<qsizetype, QStringList> m_rowJumps;
};

} // namespace

namespace SshConfigReader {

HostsRead read(const QString &path, const LocalAccount &account) {
    const SshConfigFiles files(path, account);
    HostRows rows(files, account);
    return {rows.rows, files.problems() + rows.problems};
}

QString defaultPath(const LocalAccount &account) {
    return account.home + QStringLiteral("/.ssh/config");
}

} // namespace SshConfigReader
