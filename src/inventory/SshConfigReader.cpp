#include "inventory/SshConfigReader.h"

#include "inventory/InventoryLimits.h"
#include "inventory/SshConfigFiles.h"
#include "inventory/SshExpansion.h"
#include "inventory/SshHostBlocks.h"
#include "inventory/SshPatterns.h"
#include "store/VelkoraError.h"

#include <QFileInfo>
#include <QSet>
#include <arpa/inet.h>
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

bool isNone(const QStringList &arguments) {
    return arguments.size() == 1 && arguments.constFirst().compare(u"none", Qt::CaseInsensitive) == 0;
}

// ssh lowers the letters of a host name, not of an address (an IPv6 address keeps its hex digits).
bool isAddress(const QString &name) {
    const QByteArray text = name.toLatin1();
    in6_addr address{};
    return inet_pton(AF_INET, text.constData(), &address) == 1 || inet_pton(AF_INET6, text.constData(), &address) == 1;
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
    std::optional<QStringList> proxy;
    // The first line that would have given a setting and cannot: how ssh reaches the host is unknown.
    QString refused;

private:
    template <typename T> bool unset(const std::optional<T> &setting, const SshConfigEntry &entry) {
        if (setting)
            return false;
        if (entry.error.isEmpty())
            return true;
        if (refused.isEmpty())
            refused = ReadProblem{entry.source, entry.error}.text();
        return false;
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
        else if (keyword == u"identitiesonly" && unset(identitiesOnly, entry))
            identitiesOnly =
                value.compare(u"yes", Qt::CaseInsensitive) == 0 || value.compare(u"true", Qt::CaseInsensitive) == 0;
        else if ((keyword == u"proxyjump" || keyword == u"proxycommand") && unset(proxy, entry))
            proxy = entry.arguments;
        else if (keyword == u"identityfile" && value.compare(u"none", Qt::CaseInsensitive) != 0 &&
                 !identityFiles.contains(value) && identityFiles.size() < InventoryLimits::kMaxIdentityFiles)
            identityFiles.append(value);
    }
};

class HostRows {
public:
    HostRows(const SshConfigFiles &files, const LocalAccount &account)
        : m_files(files)
        , m_blocks(files)
        , m_account(account) {
        if (!files.files().isEmpty())
            collect(0);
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

    FoundHost host(const QString &name, const SourceLine &source) const {
        const HostSettings settings(m_blocks, name);
        FoundHost row;
        row.name = name;
        row.source = source;
        QString failure;
        const std::optional<QString> address =
            settings.hostName ? SshExpansion::tokens(*settings.hostName, {{u'h', name}}, false, failure) : name;
        row.address = address.value_or(QString());
        if (!isAddress(row.address))
            row.address = row.address.toLower();
        row.port = settings.port.value_or(22);
        row.userName = settings.user.value_or(m_account.userName);
        chooseLogin(settings, row, failure);
        if (settings.proxy && !isNone(*settings.proxy))
            failure = Texts::tr("needs a jump host: not supported yet");
        // A line that cannot be read weighs most: it is what the operator must fix first.
        row.skipReason = !settings.refused.isEmpty() ? settings.refused : failure;
        return row;
    }

    // The login ssh would try first that Velkora can do: the first key file that exists; the agent
    // where no key file is named and the agent may be used; else a password.
    void chooseLogin(const HostSettings &settings, FoundHost &row, QString &failure) const {
        const bool identitiesOnly = settings.identitiesOnly.value_or(false);
        if (settings.identityFiles.isEmpty() && !identitiesOnly) {
            row.login = LoginMethod::agent();
            return;
        }
        const QStringList &named = settings.identityFiles.isEmpty() ? defaultIdentityFiles() : settings.identityFiles;
        const SshExpansion::Tokens tokens{
            {u'd', m_account.home}, {u'u', m_account.userName},        {u'h', row.address},
            {u'r', row.userName},   {u'p', QString::number(row.port)}, {u'n', row.name}};
        QStringList paths;
        for (const QString &file : named) {
            std::optional<QString> path = SshExpansion::tilde(file, m_account.home, failure);
            if (path)
                path = SshExpansion::tokens(*path, tokens, true, failure);
            if (!path)
                return;
            paths.append(*path);
        }
        for (const QString &path : std::as_const(paths)) {
            const QFileInfo key(path);
            if (key.isAbsolute() && key.isFile()) {
                row.login = LoginMethod::keyFileAt(path);
                return;
            }
        }
        row.login = identitiesOnly ? LoginMethod::password() : LoginMethod::agent();
        row.note = identitiesOnly ? Texts::tr("None of its key files exists (%1), so it logs in with a password.")
                                        .arg(paths.join(QStringLiteral(", ")))
                                  : Texts::tr("None of its key files exists (%1), so it logs in with the agent's keys.")
                                        .arg(paths.join(QStringLiteral(", ")));
    }

    const SshConfigFiles &m_files;
    const SshHostBlocks m_blocks;
    const LocalAccount &m_account;
    QSet<QString> m_named;
    QSet<QString> m_matches;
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
