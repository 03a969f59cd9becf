#include "FuzzInput.h"
#include "store/RecordCodec.h"
#include "store/StoredJson.h"
#include "store/VelkoraError.h"

// The text of "serversData", the last survey's results, as the preferences file may hold it (any
// version wrote it, or a hand did). Decoding either refuses it with a VelkoraError or gives every entry
// as a status; a status stored the survey's way reads back as the same status.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QList<Json> entries;
    try {
        entries = StoredJson::decodeArrayOfObjects(QString::fromUtf8(FuzzInput::bytes(data, size)),
                                                   QStringLiteral("The stored status snapshot"));
    } catch (const VelkoraError &) {
        return 0;
    }
    Json array = Json::array();
    for (const Json &entry : std::as_const(entries)) {
        const Json stored = RecordCodec::toJson(RecordCodec::serverStatus(entry));
        if (RecordCodec::toJson(RecordCodec::serverStatus(stored)) != stored)
            FuzzInput::broken("a status stored the survey's way reads back the same");
        array.push_back(stored);
    }
    try {
        if (StoredJson::decodeArrayOfObjects(StoredJson::encode(array), QStringLiteral("snapshot")).size() !=
            entries.size())
            FuzzInput::broken("the stored snapshot holds every entry");
    } catch (const VelkoraError &) {
        FuzzInput::broken("a snapshot the store encoded decodes again");
    }
    return 0;
}
