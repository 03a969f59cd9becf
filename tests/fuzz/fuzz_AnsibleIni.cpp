#include "FoundHosts.h"
#include "inventory/AnsibleIniReader.h"

// An Ansible inventory in its INI form, as a file given to the import may hold it, and the hosts its
// groups and variables make.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString folder = FoundHosts::account().home + QStringLiteral("/inventory");
    QList<ReadProblem> problems;
    AnsibleInventory inventory(problems);
    AnsibleIniReader::read(QString::fromUtf8(FuzzInput::bytes(data, size)), folder + QStringLiteral("/hosts.ini"),
                           inventory, problems);
    FoundHosts::checkImportable(inventory.hosts(FoundHosts::account(), folder, FoundHosts::sshHostNames()));
    return 0;
}
