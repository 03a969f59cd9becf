#pragma once

#include "store/ServerRecord.h"
#include "store/ServerStatus.h"
#include "store/StoredJson.h"

// The stored JSON of server records and status entries, to and from the typed values. Only the store
// reads and writes these texts.
namespace RecordCodec {

// Throws VelkoraError naming what is missing from the record, or holds another kind. "sshKey" is
// optional: without it the server logs in with its password; so are "name", the display name, and
// "jumpHost": without it the server is reached directly, and "groups", an array of group names: without it
// the server is in no group.
ServerRecord serverRecord(const Json &record);
// Gives the record the login's "sshKey" ("agent", or the key file's path), or takes it away for a
// password login. A key that is set and was absent goes last; one that was there keeps its place.
void setLogin(Json &record, const LoginMethod &login);
// Gives the record the display name "name" (bounded as ServerRecord keeps it), or takes it away when the
// name is empty. A name that was absent goes last; one that was there keeps its place.
void setName(Json &record, const QString &name);
// Gives the record "jumpHost" (the address of the server it is reached through), or takes it away for a
// server reached directly; placed as setLogin places "sshKey". Whether the record changed.
bool setJumpHost(Json &record, const QString &jumpHost);
// Gives the record "groups" (bounded as ServerRecord keeps them), or takes it away when there are none;
// placed as setLogin places "sshKey". Whether the record changed.
bool setGroups(Json &record, const QStringList &groups);
// The key files the records name, each once, in stored order; records that cannot be read name none.
QStringList keyFiles(const QList<Json> &records);

// A status entry as the survey stores it: colours as placeholders, keys in their fixed order, and
// "serviceDetail" last for the states that carry one.
Json toJson(const ServerStatus &server);
// Reads what any version stored: a word no version wrote reads as unknown, a missing text as empty.
ServerStatus serverStatus(const Json &entry);

} // namespace RecordCodec
