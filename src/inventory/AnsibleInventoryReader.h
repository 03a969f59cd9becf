#pragma once

#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"

// The hosts of an Ansible inventory file, INI or YAML, with the variables Velkora needs applied as
// Ansible applies them (see AnsibleInventory): ansible_host, ansible_port, ansible_user,
// ansible_ssh_private_key_file, ansible_password and the become password (the row's own secrets), and
// their older ansible_ssh_* names. A host without ansible_host takes
// its address from ~/.ssh/config's HostName for its name, as Ansible's ssh connection does; one whose
// name is no address and that has no HostName there is skipped. A file named .yml, .yaml or
// .json is YAML; one without an extension is YAML if it reads as a YAML mapping, else INI, as Ansible
// tries them; any other is INI. It reads within InventoryLimits, saying where a bound stopped it.
// Blocking file reads: call it off the user-interface thread.
namespace AnsibleInventoryReader {

HostsRead read(const QString &path, const LocalAccount &account);

} // namespace AnsibleInventoryReader
