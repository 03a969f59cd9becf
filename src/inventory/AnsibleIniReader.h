#pragma once

#include "inventory/AnsibleInventory.h"

// The INI form of an Ansible inventory: host lines ("web[01:20] ansible_user=deploy"), [group],
// [group:children] and [group:vars] sections; hosts before any section are ungrouped. Lines it cannot
// read are problems, and the lines after them still count.
namespace AnsibleIniReader {

void read(const QString &text, const QString &path, AnsibleInventory &inventory, QList<ReadProblem> &problems);

} // namespace AnsibleIniReader
