#pragma once

#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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

    explicit AnsibleInventory(QList<ReadProblem> &problems)
        : m_problems(problems) {}

    void addGroup(const QString &group);
    void addChild(const QString &parent, const QString &child, const SourceLine &source);
    // Adds every host the pattern names ("web[01:20]", "db1:2222") to the group with these variables.
    void addHosts(const QString &group, const QString &pattern, const Variables &variables, const SourceLine &source);
    void setGroupVariable(const QString &group, const QString &name, const Variable &variable);

    // The hosts in the order they were first named. `folder` is the inventory's folder, against which
    // a relative key file path is taken.
    QList<FoundHost> hosts(const LocalAccount &account, const QString &folder) const;

private:
    struct Group {
        QStringList parents;
        Variables variables;
    };
    struct Host {
        QString name;
        SourceLine source;
        QStringList groups;
        Variables variables;
    };

    Group &group(const QString &name);
    void checkVariable(const QString &name, const Variable &variable);
    // The host's groups and all above them, in the order their variables apply.
    QStringList applyOrder(const Host &host) const;
    int depth(const QString &group) const;
    FoundHost resolve(const Host &host, const LocalAccount &account, const QString &folder) const;

    QList<ReadProblem> &m_problems;
    QHash<QString, Group> m_groups;
    QList<Host> m_hosts;
    QHash<QString, qsizetype> m_hostIndex;
};
