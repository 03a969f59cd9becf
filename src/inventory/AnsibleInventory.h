#pragma once

#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"

class SshHostNames;

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// An Ansible inventory as its INI or YAML form states it: groups with their variables and children,
// hosts with their groups and own variables. Both readers fill one of these; hosts() then applies the
// variables as Ansible does.
//
// Precedence, lowest first: the groups of a host (with every group above them, "all" included) in
// Ansible's order: by depth below "all", then by ansible_group_priority, then by name; a later group
// overrides an earlier one; then the host's own variables, the last one given winning.
class AnsibleInventory {
public:
    struct Variable {
        QString value;
        SourceLine source;
    };
    using Variables = QHash<QString, Variable>;

    explicit AnsibleInventory(QList<ReadProblem> &problems);

    void addGroup(const QString &group);
    // A link that would make a group one of its own ancestors, or lay groups more than
    // InventoryLimits::kMaxGroupDepth deep below "all", is left out and reported.
    void addChild(const QString &parent, const QString &child, const SourceLine &source);
    // Adds every host the pattern names ("web[01:20]", "db1:2222") to the group with these variables.
    // Hosts past InventoryLimits::kMaxHosts are left out; false once hosts have been named
    // InventoryLimits::kMaxHostEntries times, when the inventory takes no more and the reader may stop.
    bool addHosts(const QString &group, const QString &pattern, const Variables &variables, const SourceLine &source);
    void setGroupVariable(const QString &group, const QString &name, const Variable &variable);

    // The hosts in the order they were first named. `folder` is the inventory's folder, against which
    // a relative key file path is taken. A host without ansible_host connects where `ssh` takes its name
    // (its HostName), as Ansible's ssh connection does. A host in more than
    // InventoryLimits::kMaxGroupsPerHost groups is skipped and reported.
    QList<FoundHost> hosts(const LocalAccount &account, const QString &folder, const SshHostNames &ssh);

private:
    struct Group {
        QString name;
        QList<int> parents;
        QList<int> children;
        Variables variables;
        // Along the longest chain of parents up to "all", which is 0: always more than any parent's.
        int depth = 1;
    };
    struct Host {
        QString name;
        SourceLine source;
        QList<int> groups;
        Variables variables;
    };
    // What the groups of a host, with every group above them, give it.
    struct Applied {
        Variables variables; // applied in Ansible's order
        QStringList names;   // in that order, without "all" and "ungrouped"
    };

    int group(const QString &name);
    // Whether `upper` is `lower` or one of the groups above it.
    bool isAbove(int upper, int lower) const;
    // The groups that lie deeper once `child` is linked below `parent`, with their new depths; nothing
    // when one would lie deeper than the bound.
    std::optional<QHash<int, int>> deepenedBy(int parent, int child) const;
    void checkVariable(const QString &name, const Variable &variable);
    void tellOnce(bool &told, const SourceLine &source, const QString &message);
    // Nothing when they are more than InventoryLimits::kMaxGroupsPerHost.
    std::optional<Applied> applied(const QList<int> &groups) const;
    static FoundHost resolve(const Host &host, const Applied &groups, const LocalAccount &account,
                             const QString &folder, const SshHostNames &ssh);

    QList<ReadProblem> &m_problems;
    QList<Group> m_groups;
    QHash<QString, int> m_groupIndex;
    QSet<std::pair<int, int>> m_links;
    QList<Host> m_hosts;
    QHash<QString, qsizetype> m_hostIndex;
    QSet<std::pair<qsizetype, int>> m_memberships;
    qsizetype m_hostEntries = 0;
    bool m_toldHosts = false;
    bool m_toldHostEntries = false;
};
