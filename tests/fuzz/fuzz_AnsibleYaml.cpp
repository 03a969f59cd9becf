#include "FoundHosts.h"
#include "inventory/AnsibleYamlReader.h"

// An Ansible inventory in its YAML form, as a file given to the import may hold it, and the hosts its
// groups and variables make. A text it refuses adds nothing to the inventory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString folder = FoundHosts::account().home + QStringLiteral("/inventory");
    QList<ReadProblem> problems;
    AnsibleInventory inventory(problems);
    const bool read = AnsibleYamlReader::read(FuzzInput::bytes(data, size), folder + QStringLiteral("/hosts.yml"),
                                              inventory, problems);
    const QList<FoundHost> hosts = inventory.hosts(FoundHosts::account(), folder, FoundHosts::sshHostNames());
    if (!read && !hosts.isEmpty())
        FuzzInput::broken("a YAML text that is refused adds no host");
    FoundHosts::checkImportable(hosts);
    return 0;
}
