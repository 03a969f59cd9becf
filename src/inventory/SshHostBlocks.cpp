#include "inventory/SshHostBlocks.h"

#include "inventory/SshConfigFiles.h"
#include "inventory/SshPatterns.h"

SshHostBlocks::SshHostBlocks(const SshConfigFiles &files)
    : m_files(files) {
    if (!files.files().isEmpty())
        read(0, {});
}

void SshHostBlocks::read(int file, const Conditions &outer) {
    Block block{outer, {}};
    // After a Match line nothing applies up to the next Host line: Match blocks are not evaluated.
    bool inMatch = false;
    for (const SshConfigEntry &entry : m_files.files().at(file).entries) {
        switch (entry.kind) {
        case SshConfigEntry::Kind::Host:
            close(block);
            block.conditions = outer;
            block.conditions.append(&entry.arguments);
            inMatch = false;
            break;
        case SshConfigEntry::Kind::Match:
            close(block);
            inMatch = true;
            break;
        case SshConfigEntry::Kind::Include:
            // Each included file starts under the Include's block and may change it; after it, the
            // Include's block goes on.
            if (inMatch)
                break;
            close(block);
            for (const int included : entry.included)
                read(included, block.conditions);
            break;
        case SshConfigEntry::Kind::Option:
            if (!inMatch)
                block.options.append(&entry);
            break;
        }
    }
    close(block);
}

void SshHostBlocks::close(Block &block) {
    if (block.options.isEmpty())
        return;
    const qsizetype index = m_blocks.size();
    m_blocks.append(block);
    block.options.clear();
    // A Host line without wildcards applies only to the names it lists: the block is listed under them.
    for (auto line = block.conditions.crbegin(); line != block.conditions.crend(); ++line) {
        QStringList names;
        bool concrete = true;
        for (const QString &pattern : **line) {
            if (pattern.startsWith(u'!'))
                continue;
            concrete = concrete && SshPatterns::isConcreteName(pattern);
            names.append(pattern);
        }
        if (!concrete)
            continue;
        // Only negated patterns: the line applies to no host.
        for (const QString &name : std::as_const(names)) {
            QList<qsizetype> &blocks = m_named[name];
            if (blocks.isEmpty() || blocks.constLast() != index)
                blocks.append(index);
        }
        return;
    }
    m_everyHost.append(index);
}

QList<const SshConfigEntry *> SshHostBlocks::optionsFor(const QString &host) const {
    const QList<qsizetype> named = m_named.value(host);
    QList<const SshConfigEntry *> options;
    const auto take = [&](qsizetype index) {
        const Block &block = m_blocks.at(index);
        for (const QStringList *patterns : block.conditions)
            if (!SshPatterns::hostLineApplies(host, *patterns))
                return;
        options += block.options;
    };
    // Both lists are in file order: merged, they give the blocks in the order ssh reads them.
    auto own = named.cbegin();
    auto every = m_everyHost.cbegin();
    while (own != named.cend() || every != m_everyHost.cend()) {
        if (every == m_everyHost.cend() || (own != named.cend() && *own < *every))
            take(*own++);
        else
            take(*every++);
    }
    return options;
}
