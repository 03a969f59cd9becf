/*
 * Picks a reader by the file name's suffix, has it fill one AnsibleInventory, and resolves that
 * into hosts only after reading has ended. Read problems gather in the same result as the hosts.
 */
#include "inventory/AnsibleInventoryReader.h"

#include "inventory/AnsibleIniReader.h"
#include "inventory/AnsibleInventory.h"
#include "inventory/AnsibleYamlReader.h"
#include "inventory/InputFile.h"

#include <QFileInfo>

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
        // A YAML attempt on a file without a suffix reports into its own list. If it fails, those
        // problems are dropped and the INI reader starts on an untouched inventory.
        QList<ReadProblem> notYaml;
        if (!suffix.isEmpty() || !AnsibleYamlReader::read(*content, path, inventory, notYaml))
            AnsibleIniReader::read(QString::fromUtf8(*content), path, inventory, read.problems);
        else
            read.problems += notYaml;
    }
    read.hosts = inventory.hosts(account, file.absolutePath());
    return read;
}

} // namespace AnsibleInventoryReader
