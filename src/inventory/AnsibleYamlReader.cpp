#include "inventory/AnsibleYamlReader.h"

#include "inventory/InventoryLimits.h"
#include "store/VelkoraError.h"

#include <QSet>
#include <yaml-cpp/yaml.h>

namespace {

// Takes the scalar as text without converting it, so a value such as 0022 keeps its zeros.
QString text(const YAML::Node &node) {
    return QString::fromStdString(node.Scalar());
}

class YamlGroups {
public:
    YamlGroups(const QString &path, AnsibleInventory &inventory, QList<ReadProblem> &problems)
        : m_path(path)
        , m_inventory(inventory)
        , m_problems(problems) {}

    // The groups at the top of the file.
    void groups(const YAML::Node &root) {
        for (const auto &top : root) {
            if (!entry(top.first.Mark()))
                return;
            group(text(top.first), top.second, top.first.Mark(), 0);
        }
    }

private:
    void problem(const YAML::Mark &mark, const QString &message) { m_problems.append({source(mark), message}); }

    void group(const QString &name, const YAML::Node &node, const YAML::Mark &mark, int depth) {
        if (depth > InventoryLimits::kMaxYamlNesting) {
            problem(mark, Texts::tr("The group %1 is nested more than %2 groups deep; left out.")
                              .arg(name)
                              .arg(InventoryLimits::kMaxYamlNesting));
            return;
        }
        m_inventory.addGroup(name);
        if (node.IsNull())
            return;
        if (!node.IsMap()) {
            problem(node.Mark(), Texts::tr("The group %1 is not a mapping of hosts, vars and children.").arg(name));
            return;
        }
        // A block an alias repeats under the same name adds nothing new: read once, it reads in time
        // linear in the file, whatever the aliases multiply.
        const std::pair<QString, int> block{name, node.Mark().pos};
        if (m_blocks.contains(block))
            return;
        m_blocks.insert(block);
        for (const auto &part : node) {
            if (!entry(part.first.Mark()))
                return;
            const QString key = text(part.first);
            if (key == u"hosts")
                hosts(name, part.second, part.first.Mark());
            else if (key == u"vars")
                groupVariables(name, part.second);
            else if (key == u"children")
                children(name, part.second, depth);
            else
                problem(part.first.Mark(),
                        Texts::tr("%1 in the group %2 is none of hosts, vars or children; left out.").arg(key, name));
        }
    }

    // Counts one more entry read; false once there were too many (aliases can repeat a block without
    // end, even one inside itself) or the inventory takes no more hosts.
    bool entry(const YAML::Mark &mark) {
        if (m_full)
            return false;
        if (m_entries == InventoryLimits::kMaxYamlEntries)
            problem(mark, Texts::tr("The inventory has more than %1 groups, hosts and variables, counting each "
                                    "repeat of a YAML alias; the rest are not read.")
                              .arg(InventoryLimits::kMaxYamlEntries));
        return ++m_entries <= InventoryLimits::kMaxYamlEntries;
    }

    SourceLine source(const YAML::Mark &mark) const { return {m_path, mark.is_null() ? 0 : mark.line + 1}; }

    // The scalar variables of a mapping; a variable Velkora reads that holds a list or a mapping is a
    // problem, any other is not Velkora's business.
    std::optional<AnsibleInventory::Variables> variables(const YAML::Node &node, const QString &owner) {
        AnsibleInventory::Variables values;
        if (node.IsNull())
            return values;
        if (!node.IsMap()) {
            problem(node.Mark(), Texts::tr("The variables of %1 are not a mapping.").arg(owner));
            return std::nullopt;
        }
        for (const auto &variable : node) {
            if (!entry(variable.first.Mark()))
                return std::nullopt;
            const QString name = text(variable.first);
            if (variable.second.IsScalar())
                values.insert(name, {text(variable.second), source(variable.second.Mark())});
            else if (!variable.second.IsNull() && name.startsWith(u"ansible_"))
                problem(variable.second.Mark(), Texts::tr("%1 of %2 is not a single value.").arg(name, owner));
        }
        return values;
    }

    void hosts(const QString &groupName, const YAML::Node &node, const YAML::Mark &mark) {
        if (node.IsNull())
            return;
        if (!node.IsMap()) {
            problem(mark, Texts::tr("The hosts of the group %1 are not a mapping.").arg(groupName));
            return;
        }
        for (const auto &host : node) {
            if (!entry(host.first.Mark()))
                return;
            const QString pattern = text(host.first);
            const std::optional<AnsibleInventory::Variables> values = variables(host.second, pattern);
            m_full = values && !m_inventory.addHosts(groupName, pattern, *values, source(host.first.Mark()));
        }
    }

    void groupVariables(const QString &groupName, const YAML::Node &node) {
        const std::optional<AnsibleInventory::Variables> values = variables(node, groupName);
        // When there are no values the iterator is only a placeholder: testing `values` first
        // keeps it from being compared or dereferenced.
        for (auto variable = values ? values->cbegin() : AnsibleInventory::Variables::const_iterator();
             values && variable != values->cend(); ++variable)
            m_inventory.setGroupVariable(groupName, variable.key(), variable.value());
    }

    void children(const QString &parent, const YAML::Node &node, int depth) {
        if (node.IsNull())
            return;
        if (!node.IsMap()) {
            problem(node.Mark(), Texts::tr("The children of the group %1 are not a mapping.").arg(parent));
            return;
        }
        for (const auto &child : node) {
            if (!entry(child.first.Mark()))
                return;
            const QString name = text(child.first);
            m_inventory.addChild(parent, name, source(child.first.Mark()));
            group(name, child.second, child.first.Mark(), depth + 1);
        }
    }

    const QString &m_path;
    AnsibleInventory &m_inventory;
    QList<ReadProblem> &m_problems;
    // The group blocks read: the group's name and where its block starts (an alias is where its anchor is).
    QSet<std::pair<QString, int>> m_blocks;
    qsizetype m_entries = 0;
    bool m_full = false;
};

} // namespace

namespace AnsibleYamlReader {

bool read(const QByteArray &text, const QString &path, AnsibleInventory &inventory, QList<ReadProblem> &problems) {
    YAML::Node root;
    try {
        root = YAML::Load(text.toStdString());
    } catch (const YAML::Exception &failure) {
        problems.append({{path, failure.mark.is_null() ? 0 : failure.mark.line + 1},
                         Texts::tr("The YAML cannot be read here: %1.").arg(QString::fromStdString(failure.msg))});
        return false;
    }
    if (!root.IsMap()) {
        problems.append({{path, 0}, Texts::tr("This is no YAML inventory: its top is not a mapping of groups.")});
        return false;
    }
    YamlGroups(path, inventory, problems).groups(root);
    return true;
}

} // namespace AnsibleYamlReader
