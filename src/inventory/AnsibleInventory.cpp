#include "inventory/AnsibleInventory.h"

#include "inventory/HostRange.h"
#include "inventory/InventoryLimits.h"
#include "inventory/SshExpansion.h"
#include "inventory/SshHostNames.h"
#include "inventory/SshJumpList.h"
#include "store/InputRules.h"
#include "store/VelkoraError.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <initializer_list>

namespace {

const QString kAll = QStringLiteral("all");
const QString kUngrouped = QStringLiteral("ungrouped");
const QString kGroupPriority = QStringLiteral("ansible_group_priority");

bool isPortVariable(const QString &name) {
    return name == u"ansible_port" || name == u"ansible_ssh_port";
}

QString portProblem(const AnsibleInventory::Variable &port) {
    return Texts::tr("The port %1 is no port number (1 to 65535).").arg(port.value);
}

// "db1:2222" is a host and its port, "[::1]:2222" too; "web[01:20]" keeps its range and "fe80::1" is
// an address without a port.
bool splitPort(const QString &pattern, QString &host, QString &port, QString &failure) {
    host = pattern;
    if (pattern.startsWith(u'[')) {
        const qsizetype close = pattern.indexOf(u']');
        // Two or more colons inside leading brackets mark an IPv6 address. The range in
        // `[01:20]web` has one and goes on to the count below.
        if (close > 0 && pattern.sliced(1, close - 1).count(u':') >= 2) {
            host = pattern.sliced(1, close - 1);
            if (close + 1 == pattern.size())
                return true;
            if (pattern.at(close + 1) != u':') {
                failure = Texts::tr("%1 is no host name or address.").arg(pattern);
                return false;
            }
            port = pattern.sliced(close + 2);
            return true;
        }
    }
    // Only colons outside brackets count. `web[01:20]:22` has one, at index 10, and splits into
    // `web[01:20]` and `22`; `fe80::1` has two and stays whole.
    qsizetype colons = 0;
    qsizetype lastColon = -1;
    int brackets = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == u'[')
            ++brackets;
        else if (pattern.at(i) == u']')
            --brackets;
        else if (pattern.at(i) == u':' && brackets == 0) {
            ++colons;
            lastColon = i;
        }
    }
    if (colons == 1) {
        host = pattern.first(lastColon);
        port = pattern.sliced(lastColon + 1);
    }
    return true;
}

QString tooManyGroups(const QString &host) {
    return Texts::tr("%1 is in more than %2 groups, counting those above its own; it is not read.")
        .arg(host)
        .arg(InventoryLimits::kMaxGroupsPerHost);
}

} // namespace

AnsibleInventory::AnsibleInventory(QList<ReadProblem> &problems)
    : m_problems(problems) {
    m_groups[group(kAll)].depth = 0;
}

int AnsibleInventory::group(const QString &name) {
    const auto found = m_groupIndex.constFind(name);
    if (found != m_groupIndex.cend())
        return *found;
    m_groups.append({name, {}, {}, {}});
    m_groupIndex.insert(name, int(m_groups.size() - 1));
    return int(m_groups.size() - 1);
}

void AnsibleInventory::addGroup(const QString &name) {
    group(name);
}

bool AnsibleInventory::isAbove(int upper, int lower) const {
    // Every group lies deeper than its parents: the search goes down from `upper` only through groups
    // that lie above `lower`.
    const int bottom = m_groups.at(lower).depth;
    if (upper != lower && m_groups.at(upper).depth >= bottom)
        return false;
    QList<int> next{upper};
    QSet<int> seen{upper};
    while (!next.isEmpty()) {
        const int at = next.takeLast();
        if (at == lower)
            return true;
        for (const int child : m_groups.at(at).children)
            if (m_groups.at(child).depth <= bottom && !seen.contains(child)) {
                seen.insert(child);
                next.append(child);
            }
    }
    return false;
}

std::optional<QHash<int, int>> AnsibleInventory::deepenedBy(int parent, int child) const {
    // A group's depth only grows, and only up to the bound: each is seen again at most that often.
    QHash<int, int> deeper;
    const auto depth = [&](int at) { return deeper.value(at, m_groups.at(at).depth); };
    QList<int> next;
    const auto lower = [&](int at, int newDepth) {
        if (newDepth <= depth(at))
            return true;
        if (newDepth > InventoryLimits::kMaxGroupDepth)
            return false;
        deeper.insert(at, newDepth);
        next.append(at);
        return true;
    };
    if (!lower(child, m_groups.at(parent).depth + 1))
        return std::nullopt;
    while (!next.isEmpty()) {
        const int at = next.takeLast();
        for (const int below : m_groups.at(at).children)
            if (!lower(below, depth(at) + 1))
                return std::nullopt;
    }
    return deeper;
}

void AnsibleInventory::addChild(const QString &parentName, const QString &childName, const SourceLine &source) {
    const int parent = group(parentName);
    const int child = group(childName);
    if (m_links.contains({parent, child}))
        return;
    if (isAbove(child, parent)) {
        m_problems.append({source, Texts::tr("The group %1 would be a child of itself; left out.").arg(childName)});
        return;
    }
    if (child == m_groupIndex.value(kAll)) {
        m_problems.append({source, Texts::tr("The group all holds every other group and is no child of %1; left "
                                             "out.")
                                       .arg(parentName)});
        return;
    }
    const std::optional<QHash<int, int>> deeper = deepenedBy(parent, child);
    if (!deeper) {
        m_problems.append({source, Texts::tr("The group %1 below %2 would make a chain of more than %3 groups "
                                             "below all; left out.")
                                       .arg(childName, parentName)
                                       .arg(InventoryLimits::kMaxGroupDepth)});
        return;
    }
    for (auto group = deeper->cbegin(); group != deeper->cend(); ++group)
        m_groups[group.key()].depth = group.value();
    m_links.insert({parent, child});
    m_groups[child].parents.append(parent);
    m_groups[parent].children.append(child);
}

// Only reports: the callers store the variable all the same, and resolve() then gives a skip
// reason to the hosts that end up with the bad port.
void AnsibleInventory::checkVariable(const QString &name, const Variable &variable) {
    if (isPortVariable(name) && !InputRules::parsePort(variable.value))
        m_problems.append({variable.source, portProblem(variable)});
}

void AnsibleInventory::setGroupVariable(const QString &name, const QString &variable, const Variable &value) {
    checkVariable(variable, value);
    m_groups[group(name)].variables.insert(variable, value);
}

void AnsibleInventory::tellOnce(bool &told, const SourceLine &source, const QString &message) {
    if (!told)
        m_problems.append({source, message});
    told = true;
}

bool AnsibleInventory::addHosts(const QString &groupName, const QString &pattern, const Variables &variables,
                                const SourceLine &source) {
    const auto full = [&] {
        tellOnce(m_toldHostEntries, source,
                 Texts::tr("Hosts are named more than %1 times (once for each line or block naming one); the rest "
                           "are not read.")
                     .arg(InventoryLimits::kMaxHostEntries));
        return false;
    };
    if (m_hostEntries >= InventoryLimits::kMaxHostEntries)
        return full();
    QString failure;
    QString hostPattern;
    QString port;
    std::optional<QStringList> names;
    if (splitPort(pattern, hostPattern, port, failure))
        names = HostRange::expand(hostPattern, failure);
    const auto badName = [](const QString &name) {
        return name.isEmpty() || name.contains(u'[') || name.contains(u']') ||
               std::any_of(name.begin(), name.end(), [](QChar c) { return c.isSpace(); });
    };
    if (names && std::any_of(names->cbegin(), names->cend(), badName)) {
        failure = Texts::tr("%1 is no host name or address.").arg(pattern);
        names.reset();
    }
    if (!names) {
        m_problems.append({source, failure});
        return true;
    }
    Variables own = variables;
    if (!port.isEmpty())
        own.insert(QStringLiteral("ansible_port"), {port, source});
    for (auto variable = own.cbegin(); variable != own.cend(); ++variable)
        checkVariable(variable.key(), variable.value());
    const int groupId = group(groupName);
    for (const QString &name : std::as_const(*names)) {
        if (m_hostEntries >= InventoryLimits::kMaxHostEntries)
            return full();
        ++m_hostEntries;
        qsizetype index = m_hostIndex.value(name);
        if (index == 0) {
            if (m_hosts.size() >= InventoryLimits::kMaxHosts) {
                tellOnce(m_toldHosts, source,
                         Texts::tr("The inventory has more than %1 hosts; the rest are not read.")
                             .arg(InventoryLimits::kMaxHosts));
                continue;
            }
            m_hosts.append({name, source, {}, {}});
            index = m_hosts.size();
            m_hostIndex.insert(name, index);
        }
        Host &host = m_hosts[index - 1];
        if (!m_memberships.contains({index, groupId})) {
            m_memberships.insert({index, groupId});
            host.groups.append(groupId);
        }
        host.variables.insert(own);
    }
    return true;
}

std::optional<AnsibleInventory::Applied> AnsibleInventory::applied(const QList<int> &groups) const {
    QList<int> all = groups;
    QSet<int> seen(groups.cbegin(), groups.cend());
    for (qsizetype i = 0; i < all.size() && all.size() <= InventoryLimits::kMaxGroupsPerHost; ++i)
        for (const int parent : m_groups.at(all.at(i)).parents)
            if (!seen.contains(parent)) {
                seen.insert(parent);
                all.append(parent);
            }
    if (all.size() > InventoryLimits::kMaxGroupsPerHost)
        return std::nullopt;
    if (const int top = m_groupIndex.value(kAll); !seen.contains(top))
        all.append(top);
    struct Rank {
        int depth;
        int priority;
        const QString *name;
        int group;
        bool operator<(const Rank &other) const {
            return std::tie(depth, priority, *name) < std::tie(other.depth, other.priority, *other.name);
        }
    };
    QList<Rank> ranks;
    ranks.reserve(all.size());
    for (const int id : std::as_const(all)) {
        const Group &group = m_groups.at(id);
        bool parsed = false;
        const int priority = group.variables.value(kGroupPriority).value.toInt(&parsed);
        ranks.append({group.depth, parsed ? priority : 1, &group.name, id});
    }
    std::sort(ranks.begin(), ranks.end());
    Applied applied;
    for (const Rank &rank : std::as_const(ranks)) {
        const Group &group = m_groups.at(rank.group);
        applied.variables.insert(group.variables);
        if (group.name != kAll && group.name != kUngrouped)
            applied.names.append(group.name);
    }
    return applied;
}

FoundHost AnsibleInventory::resolve(const Host &host, const Applied &groups, const LocalAccount &account,
                                    const QString &folder, const SshHostNames &ssh) {
    Variables merged = groups.variables;
    FoundHost row;
    row.name = host.name;
    row.source = host.source;
    row.groups = groups.names;
    merged.insert(host.variables);

    QStringList failures;
    // The first of these names that is set. Ansible takes an older ansible_ssh_* name before the newer
    // one wherever both are set, whichever level set them.
    const auto value = [&](std::initializer_list<const char *> names) -> std::optional<Variable> {
        for (const char *name : names) {
            const auto found = merged.constFind(QString::fromLatin1(name));
            if (found == merged.cend())
                continue;
            if (found->value.contains(QStringLiteral("{{")) || found->value.contains(QStringLiteral("{%")))
                failures.append(ReadProblem{found->source, Texts::tr("%1 is a template, which Velkora does not "
                                                                     "evaluate.")
                                                               .arg(found.key())}
                                    .text());
            return *found;
        }
        return std::nullopt;
    };
    if (const std::optional<Variable> address = value({"ansible_ssh_host", "ansible_host"})) {
        row.address = address->value;
    } else if (const std::optional<QString> hostName = ssh.addressOf(host.name)) {
        row.address = *hostName;
        row.note = Texts::tr("Its address is the HostName ~/.ssh/config gives %1.").arg(host.name);
    } else {
        row.address = host.name;
        if (!SshHostNames::isAddress(host.name))
            failures.append(Texts::tr("The name is not an address, and ~/.ssh/config gives it no HostName; Velkora "
                                      "connects to addresses."));
    }
    if (const std::optional<Variable> port = value({"ansible_ssh_port", "ansible_port"})) {
        const std::optional<int> number = InputRules::parsePort(port->value);
        row.port = number.value_or(0);
        if (!number)
            failures.append(ReadProblem{port->source, portProblem(*port)}.text());
    }
    row.userName = value({"ansible_ssh_user", "ansible_user"}).value_or(Variable{account.userName, {}}).value;
    if (const std::optional<Variable> connection = value({"ansible_connection"});
        connection && !QStringList{QStringLiteral("ssh"), QStringLiteral("smart"), QStringLiteral("paramiko"),
                                   QStringLiteral("paramiko_ssh")}
                           .contains(connection->value))
        failures.append(Texts::tr("It connects with %1, not over SSH.").arg(connection->value));
    // A way through a jump host is read from ~/.ssh/config alone: stored as direct, the server would be tried
    // where it cannot be reached.
    for (const char *name : {"ansible_ssh_common_args", "ansible_ssh_extra_args", "ansible_ssh_args"}) {
        const auto found = merged.constFind(QString::fromLatin1(name));
        if (found == merged.cend())
            continue;
        if (const QString jump = SshJumpList::jumpOption(found->value); !jump.isEmpty())
            failures.append(
                ReadProblem{found->source, Texts::tr("%1 sends ssh through a jump host (%2), which Velkora reads from "
                                                     "~/.ssh/config only: give it there, or choose the jump host in "
                                                     "the form.")
                                               .arg(found.key(), jump)}
                    .text());
    }
    const std::optional<Variable> key = value({"ansible_ssh_private_key_file", "ansible_private_key_file"});
    const std::optional<Variable> password = value({"ansible_ssh_pass", "ansible_ssh_password", "ansible_password"});
    if (key) {
        QString failure;
        const std::optional<QString> path = SshExpansion::tilde(key->value, account.home, failure);
        row.login = LoginMethod::keyFileAt(path ? QDir::cleanPath(QDir(folder).absoluteFilePath(*path)) : QString());
        if (!path)
            failures.append(ReadProblem{key->source, failure}.text());
        else if (!QFileInfo(row.login.keyFile).isFile())
            row.keyProblem =
                ReadProblem{key->source, Texts::tr("The key file %1 does not exist.").arg(row.login.keyFile)}.text();
    } else {
        row.login = password ? LoginMethod::password() : LoginMethod::agent();
    }
    if (password)
        row.loginPassword = password->value;
    // sudo's password is Ansible's become password; one that is a template is left to the shared one.
    for (const char *name : {"ansible_become_password", "ansible_become_pass", "ansible_sudo_pass"}) {
        const auto found = merged.constFind(QString::fromLatin1(name));
        if (found == merged.cend())
            continue;
        if (!found->value.contains(QStringLiteral("{{")) && !found->value.contains(QStringLiteral("{%")))
            row.sudoPassword = found->value;
        break;
    }
    if (!failures.isEmpty())
        row.skipReason = failures.constFirst();
    return row;
}

QList<FoundHost> AnsibleInventory::hosts(const LocalAccount &account, const QString &folder, const SshHostNames &ssh) {
    // Hosts listed together share their groups: what these give is worked out once.
    QHash<QList<int>, std::optional<Applied>> orders;
    QList<FoundHost> rows;
    rows.reserve(m_hosts.size());
    for (const Host &host : std::as_const(m_hosts)) {
        auto order = orders.constFind(host.groups);
        if (order == orders.cend()) {
            order = orders.insert(host.groups, applied(host.groups));
            if (!*order)
                m_problems.append({host.source, tooManyGroups(host.name)});
        }
        if (*order) {
            rows.append(resolve(host, **order, account, folder, ssh));
        } else {
            FoundHost row;
            row.name = host.name;
            row.source = host.source;
            row.skipReason = ReadProblem{host.source, tooManyGroups(host.name)}.text();
            rows.append(row);
        }
    }
    return rows;
}
