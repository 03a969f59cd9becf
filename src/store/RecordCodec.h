#pragma once

#include "store/ServerRecord.h"
#include "store/ServerStatus.h"
#include "store/StoredJson.h"

// The stored JSON of server records and status entries, to and from the typed values. Only the store
// reads and writes these texts.
namespace RecordCodec {

// Throws VelkoraError naming what is missing from the record.
ServerRecord serverRecord(const Json &record);

// A status entry as the survey stores it: colours as placeholders, keys in their fixed order, and
// "serviceDetail" last for the states that carry one.
Json toJson(const ServerStatus &server);
// Reads what any version stored: a word no version wrote reads as unknown, a missing text as empty.
ServerStatus serverStatus(const Json &entry);

} // namespace RecordCodec
