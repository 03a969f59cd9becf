#include "inventory/AnsibleInventoryReader.h"

#include "inventory/AnsibleIniReader.h"
#include "inventory/AnsibleInventory.h"
#include "inventory/AnsibleYamlReader.h"
#include "inventory/InputFile.h"
#include "inventory/SshConfigReader.h"
#include "inventory/SshHostNames.h"

#include <QFileInfo>
#include <QSet>

namespace AnsibleInventoryReader {

HostsRead read(const QString &path, const LocalAccount &account) {
    HostsRead read;
    const std::optional<QByteArray> content = InputFile::read(path, read.problems);
    if (!content)
        return read;
    AnsibleInventory inventory(read.problems);
    const QFileInfo file(path);
    const QString suffix = file.suffix().toLower();
    if (suffix == u"yml" || suffix == u"yaml" || suffix == u"json") {
        AnsibleYamlReader::read(*content, path, inventory, read.problems);
    } else {
        QList<ReadProblem> notYaml;
        if (!suffix.isEmpty() || !AnsibleYamlReader::read(*content, path, inventory, notYaml))
            AnsibleIniReader::read(QString::fromUtf8(*content), path, inventory, read.problems);
        else
            read.problems += notYaml;
    }
    read.hosts =
        inventory.hosts(account, file.absolutePath(), SshHostNames(SshConfigReader::defaultPath(account), account));
    // A YAML alias repeats the problems of its block each time: each is told once.
    QSet<QString> told;
    read.problems.removeIf([&told](const ReadProblem &problem) {
        const QString text = problem.text();
        if (told.contains(text))
            return true;
        told.insert(text);
        return false;
    });
    return read;
}

} // namespace AnsibleInventoryReader
