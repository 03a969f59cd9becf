/*
 * Loads the whole text into a YAML node tree, then walks it group by group and hands what it finds
 * to the AnsibleInventory. The walk is a recursion: group() sends each part to hosts(),
 * groupVariables() or children(), and children() calls group() again one level deeper. One
 * YamlGroups serves the whole file, so its block count covers all the top groups together. A part
 * of the wrong shape is reported with its line and passed over while its siblings are still read.
 */
#include "inventory/AnsibleYamlReader.h"

#include "store/VelkoraError.h"

#include <yaml-cpp/yaml.h>

namespace {

// Groups inside groups deeper than this, or more group blocks than this in all (YAML aliases can
// repeat one many times), are not followed.
constexpr int kMaxDepth = 64;
// Depth alone does not bound the work: when each level holds two children that alias the next
// level, 20 levels already make over a million blocks.
constexpr int kMaxGroupBlocks = 100000;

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

    void group(const QString &name, const YAML::Node &node, const YAML::Mark &mark, int depth) {
        // Top groups come in at depth 0, so depth 64 is still read and 65 is not. The count goes
        // up before anything is added, which ends the recursion on this branch as well.
        if (depth > kMaxDepth || ++m_groupBlocks > kMaxGroupBlocks) {
            problem(mark, Texts::tr("The group %1 is nested too deep or repeated too often; left out.").arg(name));
            return;
        }
        // Added before the shape is looked at, so a group written as a bare "web:" exists even
        // though it has no content.
        m_inventory.addGroup(name);
        if (node.IsNull())
            return;
        if (!node.IsMap()) {
            problem(node.Mark(), Texts::tr("The group %1 is not a mapping of hosts, vars and children.").arg(name));
            return;
        }
        for (const auto &part : node) {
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

    void problem(const YAML::Mark &mark, const QString &message) { m_problems.append({source(mark), message}); }

private:
    SourceLine source(const YAML::Mark &mark) const { return {m_path, mark.is_null() ? 0 : mark.line + 1}; }

    // The scalar variables of a mapping; a variable Velkora reads that holds a list or a mapping is a
    // problem, any other is not Velkora's business.
    std::optional<AnsibleInventory::Variables> variables(const YAML::Node &node, const QString &owner) {
        // Empty and absent differ here: a host with nothing after its colon gets an empty set and
        // is still added, while one holding a list gives nullopt and is left out by hosts().
        AnsibleInventory::Variables values;
        if (node.IsNull())
            return values;
        if (!node.IsMap()) {
            problem(node.Mark(), Texts::tr("The variables of %1 are not a mapping.").arg(owner));
            return std::nullopt;
        }
        for (const auto &variable : node) {
            const QString name = text(variable.first);
            // A null value passes both tests: it is neither stored nor reported. "ansible_port:
            // [22]" is reported, and "packages: [a]" is passed over in silence.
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
            const QString pattern = text(host.first);
            // The variables are read once for the pattern and go to addHosts() with it, so
            // "web[01:20]" needs no expanding here.
            if (const std::optional<AnsibleInventory::Variables> values = variables(host.second, pattern))
                m_inventory.addHosts(groupName, pattern, *values, source(host.first.Mark()));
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
            const QString name = text(child.first);
            // The link to the parent is made here because group() knows only the child's own name.
            // A child with no content is valid, and its name is then all that is given.
            m_inventory.addChild(parent, name, source(child.first.Mark()));
            group(name, child.second, child.first.Mark(), depth + 1);
        }
    }

    // These references are borrowed from read()'s arguments, so an object of this class must not
    // outlive that call.
    const QString &m_path;
    AnsibleInventory &m_inventory;
    QList<ReadProblem> &m_problems;
    int m_groupBlocks = 0;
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
    // Empty text loads as a null node and ends here too. Both failures return before YamlGroups
    // exists, which keeps the inventory unchanged for a caller that goes on to try INI.
    if (!root.IsMap()) {
        problems.append({{path, 0}, Texts::tr("This is no YAML inventory: its top is not a mapping of groups.")});
        return false;
    }
    YamlGroups groups(path, inventory, problems);
    for (const auto &top : root) {
        const QString name = QString::fromStdString(top.first.Scalar());
        groups.group(name, top.second, top.first.Mark(), 0);
    }
    // Problems found inside the groups do not change this result: the text was a YAML inventory,
    // and the caller must not read it a second time as INI.
    return true;
}

} // namespace AnsibleYamlReader
