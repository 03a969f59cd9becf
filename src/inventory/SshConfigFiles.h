#pragma once

#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"

#include <QList>
#include <QString>
#include <QStringList>

struct SshConfigLine;

// One line of a configuration file that does something.
struct SshConfigEntry {
    enum class Kind { Host, Match, Include, Option };
    Kind kind = Kind::Option;
    QString keyword; // lower case
    QStringList arguments;
    QString rest;
    SourceLine source;
    // An option whose value ssh would refuse: the host it would apply to cannot be imported.
    QString error;
    // A keyword ssh does not know: unless IgnoreUnknown passes over it, ssh refuses the configuration.
    bool unknown = false;
    // Where ssh reads the line, counting through the Includes: a later line has a larger number.
    int order = 0;
    // Include: the files it reads, as indices into SshConfigFiles::files(), in ssh's order.
    QList<int> included;
};

struct SshConfigFile {
    QString path;
    QList<SshConfigEntry> entries;
};

// A configuration file and every file it includes, read once, nothing run. Include follows ssh:
// relative paths under ~/.ssh, "~" for the home folder, globs in byte order. Where ssh would stop
// altogether (nesting deeper than 16, a file that includes itself again), the Include is not followed
// and a problem says so; each file reached through two Includes is read twice, as ssh reads it.
class SshConfigFiles {
public:
    SshConfigFiles(const QString &path, LocalAccount account);

    // The file given first, then the included ones.
    const QList<SshConfigFile> &files() const { return m_files; }
    const QList<ReadProblem> &problems() const { return m_problems; }

private:
    // Reads the file into files() unless it is refused; its index, or -1.
    int load(const QString &path, QStringList chain);
    SshConfigEntry entry(const SshConfigLine &line, const SourceLine &source, const QStringList &chain);
    QList<int> include(const QString &pattern, const SourceLine &source, const QStringList &chain);
    void validate(SshConfigEntry &entry);

    LocalAccount m_account;
    QList<SshConfigFile> m_files;
    QList<ReadProblem> m_problems;
    int m_entriesRead = 0;
};
