#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class SshConfigFiles;
struct SshConfigEntry;

// The option lines of a configuration and its Includes in the order ssh meets them, in blocks that each
// stand under the Host lines above them (an Include's own block's, then the included file's), found for
// one host without going through every line: a block under a Host line that names hosts only, without
// wildcards, is listed under those names; the others are looked at for every host. Reading all hosts so
// takes time in proportion to the lines, not to lines times hosts.
class SshHostBlocks {
public:
    explicit SshHostBlocks(const SshConfigFiles &files);

    // The option lines that apply to the host, in the order ssh reads them.
    QList<const SshConfigEntry *> optionsFor(const QString &host) const;

private:
    // The patterns of the Host lines a block stands under: all of them must apply.
    using Conditions = QList<const QStringList *>;
    struct Block {
        Conditions conditions;
        QList<const SshConfigEntry *> options;
    };

    void read(int file, const Conditions &outer);
    // Keeps the block's options, if any, and empties them.
    void close(Block &block);

    const SshConfigFiles &m_files;
    QList<Block> m_blocks;
    QHash<QString, QList<qsizetype>> m_named;
    QList<qsizetype> m_everyHost;
};
