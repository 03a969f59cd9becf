#pragma once

#include "inventory/AnsibleInventory.h"

// The YAML form of an Ansible inventory: groups at the top ("all" usually), each a mapping of hosts,
// vars and children. A part of the wrong shape is a problem and the rest still reads; a YAML syntax
// error is a problem at its line, and then nothing of the file is read (the YAML library gives no
// part of a document it cannot parse). A block that aliases repeat under one group name is read once.
namespace AnsibleYamlReader {

// False, with the reason in `problems` and nothing added to the inventory, when the text is no YAML
// or no mapping of groups: a file without a telling name is then read as INI instead.
bool read(const QByteArray &text, const QString &path, AnsibleInventory &inventory, QList<ReadProblem> &problems);

} // namespace AnsibleYamlReader
