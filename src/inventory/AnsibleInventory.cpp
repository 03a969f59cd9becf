/*
 * Collects hosts, groups and variables, then resolves each host into a FoundHost row. Adding only
 * records what was read; merging waits for hosts(), so a group's variables may arrive before or
 * after its hosts. Groups store the names of their parents, and applyOrder() walks up from a
 * host's own groups to rank whose variables win. Bad input is noted in m_problems while adding,
 * whereas a fault found in resolve() becomes that row's skipReason.
 */
#include "inventory/AnsibleInventory.h"

#include "inventory/HostRange.h"
#include "inventory/SshExpansion.h"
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

} // namespace

// Creates the group if the name is new, which is all that addGroup() needs from it.
AnsibleInventory::Group &AnsibleInventory::group(const QString &name) {
    return m_groups[name];
}

void AnsibleInventory::addGroup(const QString &name) {
    group(name);
}

void AnsibleInventory::addChild(const QString &parent, const QString &child, const SourceLine &source) {
    group(parent);
    // Walking up from the parent must not reach the child: that would make it a group of itself.
    QStringList above{parent};
    // `above` grows during the walk, and the contains() check lets each group in once. With `b`
    // already under `a`, adding `a` under `b` visits `b`, then `a`, and is refused. The parent
    // comes first, so a group named as its own child is caught too.
    for (qsizetype i = 0; i < above.size(); ++i) {
        if (above.at(i) == child) {
            m_problems.append({source, Texts::tr("The group %1 would be a child of itself; left out.").arg(child)});
            return;
        }
        for (const QString &next : m_groups.value(above.at(i)).parents)
            if (!above.contains(next))
                above.append(next);
    }
    QStringList &parents = group(child).parents;
    if (!parents.contains(parent))
        parents.append(parent);
}

// Only reports: the callers store the variable all the same, and resolve() then gives a skip
// reason to the hosts that end up with the bad port.
void AnsibleInventory::checkVariable(const QString &name, const Variable &variable) {
    if (isPortVariable(name) && !InputRules::parsePort(variable.value))
        m_problems.append({variable.source, portProblem(variable)});
}

void AnsibleInventory::setGroupVariable(const QString &name, const QString &variable, const Variable &value) {
    checkVariable(variable, value);
    group(name).variables.insert(variable, value);
}

void AnsibleInventory::addHosts(const QString &groupName, const QString &pattern, const Variables &variables,
                                const SourceLine &source) {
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
    // Checked after expansion, and one bad name drops the whole pattern, so a range is never added
    // in part.
    if (names && std::any_of(names->cbegin(), names->cend(), badName)) {
        failure = Texts::tr("%1 is no host name or address.").arg(pattern);
        names.reset();
    }
    if (!names) {
        m_problems.append({source, failure});
        return;
    }
    Variables own = variables;
    // insert() replaces, so a port in the pattern wins over an `ansible_port` on the same line.
    if (!port.isEmpty())
        own.insert(QStringLiteral("ansible_port"), {port, source});
    for (auto variable = own.cbegin(); variable != own.cend(); ++variable)
        checkVariable(variable.key(), variable.value());
    group(groupName);
    for (const QString &name : std::as_const(*names)) {
        // The index holds the position plus one, so the 0 of a new entry means the host is not
        // listed yet. The first host is stored as 1 and read back from position 0.
        qsizetype &index = m_hostIndex[name];
        if (index == 0) {
            m_hosts.append({name, source, {}, {}});
            index = m_hosts.size();
        }
        Host &host = m_hosts[index - 1];
        // A host named again keeps its place and its first source; it gains the group, and newer
        // variables replace older ones.
        if (!host.groups.contains(groupName))
            host.groups.append(groupName);
        host.variables.insert(own);
    }
}

// The longest way up decides: a group without parents has depth 1, and one whose parents have
// depths 1 and 3 gets 4. The recursion ends because addChild() refuses loops.
int AnsibleInventory::depth(const QString &name) const {
    if (name == kAll)
        return 0;
    int deepest = 0;
    for (const QString &parent : m_groups.value(name).parents)
        deepest = std::max(deepest, depth(parent));
    return deepest + 1;
}

QStringList AnsibleInventory::applyOrder(const Host &host) const {
    QStringList groups = host.groups;
    for (qsizetype i = 0; i < groups.size(); ++i)
        for (const QString &parent : m_groups.value(groups.at(i)).parents)
            if (!groups.contains(parent))
                groups.append(parent);
    // `all` applies to every host, whether or not a section led to it.
    if (!groups.contains(kAll))
        groups.append(kAll);
    // Sorts the weakest group first, since resolve() lets later groups overwrite earlier ones. At
    // equal depth the higher priority wins, and at equal priority the name that sorts later.
    struct Rank {
        int depth;
        int priority;
        QString name;
        bool operator<(const Rank &other) const {
            return std::tie(depth, priority, name) < std::tie(other.depth, other.priority, other.name);
        }
    };
    QList<Rank> ranks;
    for (const QString &name : std::as_const(groups)) {
        bool parsed = false;
        // A priority that is missing or no whole number counts as 1.
        const int priority = m_groups.value(name).variables.value(kGroupPriority).value.toInt(&parsed);
        ranks.append({depth(name), parsed ? priority : 1, name});
    }
    std::sort(ranks.begin(), ranks.end());
    QStringList order;
    for (const Rank &rank : std::as_const(ranks))
        order.append(rank.name);
    return order;
}

FoundHost AnsibleInventory::resolve(const Host &host, const LocalAccount &account, const QString &folder) const {
    Variables merged;
    FoundHost row;
    row.name = host.name;
    row.source = host.source;
    for (const QString &name : applyOrder(host)) {
        merged.insert(m_groups.value(name).variables);
        // These two lend their variables but are not listed among the row's groups.
        if (name != kAll && name != kUngrouped)
            row.groups.append(name);
    }
    // Merged last, so the host's own variables win over those of its groups.
    merged.insert(host.variables);

    QStringList failures;
    // The first of these names that is set. Ansible takes an older ansible_ssh_* name before the newer
    // one wherever both are set, whichever level set them.
    const auto value = [&](std::initializer_list<const char *> names) -> std::optional<Variable> {
        for (const char *name : names) {
            const auto found = merged.constFind(QString::fromLatin1(name));
            if (found == merged.cend())
                continue;
            // The value is still returned, so a templated port also fails the number check. The
            // template failure was added first and is the one reported.
            if (found->value.contains(QStringLiteral("{{")) || found->value.contains(QStringLiteral("{%")))
                failures.append(ReadProblem{found->source, Texts::tr("%1 is a template, which Velkora does not "
                                                                     "evaluate.")
                                                               .arg(found.key())}
                                    .text());
            return *found;
        }
        return std::nullopt;
    };
    row.address = value({"ansible_ssh_host", "ansible_host"}).value_or(Variable{host.name, {}}).value;
    if (const std::optional<Variable> port = value({"ansible_ssh_port", "ansible_port"})) {
        const std::optional<int> number = InputRules::parsePort(port->value);
        // 0 stands for an unusable port, and the failure below goes with it.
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
    const std::optional<Variable> key = value({"ansible_ssh_private_key_file", "ansible_private_key_file"});
    const std::optional<Variable> password = value({"ansible_ssh_pass", "ansible_ssh_password", "ansible_password"});
    // A key file wins over a password, and with neither the agent is used. For a password only the
    // method is recorded here, not its value.
    if (key) {
        QString failure;
        const std::optional<QString> path = SshExpansion::tilde(key->value, account.home, failure);
        // A relative path starts at `folder`: with `/inv`, `keys/../id` becomes `/inv/id`. An
        // absolute path ignores it.
        row.login = LoginMethod::keyFileAt(path ? QDir::cleanPath(QDir(folder).absoluteFilePath(*path)) : QString());
        if (!path)
            failures.append(ReadProblem{key->source, failure}.text());
        else if (!QFileInfo(row.login.keyFile).isFile())
            failures.append(
                ReadProblem{key->source, Texts::tr("The key file %1 does not exist.").arg(row.login.keyFile)}.text());
    } else {
        row.login = password ? LoginMethod::password() : LoginMethod::agent();
    }
    // The row is returned either way, with the first failure as its reason.
    if (!failures.isEmpty())
        row.skipReason = failures.constFirst();
    return row;
}

// Rows come in the order the hosts were first added. Call it once reading is done, as later
// additions do not change rows already returned.
QList<FoundHost> AnsibleInventory::hosts(const LocalAccount &account, const QString &folder) const {
    QList<FoundHost> rows;
    rows.reserve(m_hosts.size());
    for (const Host &host : m_hosts)
        rows.append(resolve(host, account, folder));
    return rows;
}
