#include "FuzzInput.h"
#include "store/RecordCodec.h"
#include "store/StoredJson.h"
#include "store/VelkoraError.h"

// One text of "appServersList" as the preferences file may hold it. Decoding either refuses it with a
// VelkoraError or gives a server; giving the record the login it was read with changes none of its
// bytes, the record reads back as the same server, and the groups it was read with, set again, read back
// the same.
namespace {

bool sameServer(const ServerRecord &a, const ServerRecord &b) {
    return a.address == b.address && a.port == b.port && a.userName == b.userName && a.services == b.services &&
           a.login == b.login && a.name == b.name && a.jumpHost == b.jumpHost && a.groups == b.groups;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(FuzzInput::bytes(data, size));
    Json record;
    ServerRecord server;
    try {
        record = StoredJson::decodeObject(text, QStringLiteral("Stored server record"));
        RecordCodec::keyFiles({record});
        StoredJson::stringField(record, "password");
        server = RecordCodec::serverRecord(record);
    } catch (const VelkoraError &) {
        return 0;
    }
    const QString stored = StoredJson::encode(record);
    RecordCodec::setLogin(record, server.login);
    if (StoredJson::encode(record) != stored)
        FuzzInput::broken("setting the login a record has keeps its bytes");
    Json regrouped = record;
    RecordCodec::setGroups(regrouped, server.groups);
    try {
        if (RecordCodec::serverRecord(regrouped).groups != server.groups)
            FuzzInput::broken("groups set again read back the same");
    } catch (const VelkoraError &) {
        FuzzInput::broken("a record given its own groups decodes again");
    }
    try {
        if (!sameServer(RecordCodec::serverRecord(StoredJson::decodeObject(stored, QStringLiteral("record"))), server))
            FuzzInput::broken("a stored record reads back as the same server");
    } catch (const VelkoraError &) {
        FuzzInput::broken("a record the store encoded decodes again");
    }
    return 0;
}
