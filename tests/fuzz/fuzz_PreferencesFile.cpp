#include "FuzzInput.h"
#include "store/DataBase.h"
#include "store/PreferencesStore.h"
#include "store/VelkoraError.h"

// The preferences file as a user's disk may hold it. PreferencesStore either refuses it with a
// VelkoraError or reads each key the application keeps in it as the one kind it is kept in; the
// values it then writes back read the same in the next process.
namespace {

struct Values {
    std::optional<QStringList> servers;
    std::optional<QString> snapshot;
    std::optional<QString> watch;
    bool operator==(const Values &) const = default;
};

template <typename Read> void readOrRefuse(Read read) {
    try {
        read();
    } catch (const VelkoraError &) {
        // a value of another kind: the application reports it where it reads the key
    }
}

Values valuesOf(const PreferencesStore &prefs) {
    Values values;
    readOrRefuse([&] { values.servers = prefs.stringList(DataBase::appServersList); });
    readOrRefuse([&] { values.snapshot = prefs.string(DataBase::serversData); });
    readOrRefuse([&] { values.watch = prefs.string(DataBase::watch); });
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QString directory = FuzzInput::subfolder(QStringLiteral("Velkora"));
    FuzzInput::write(directory + QStringLiteral("/preferences.json"), FuzzInput::bytes(data, size));
    Values read;
    {
        PreferencesStore prefs(directory);
        try {
            prefs.open();
        } catch (const VelkoraError &) {
            return 0; // refused, and left untouched
        }
        read = valuesOf(prefs);
        // The list is written back as read, with every other key of the file beside it.
        if (read.servers)
            prefs.setStringList(DataBase::appServersList, *read.servers);
        prefs.waitForWrites();
    }
    PreferencesStore again(directory);
    try {
        again.open();
    } catch (const VelkoraError &) {
        FuzzInput::broken("the file the store wrote opens again");
    }
    if (valuesOf(again) != read)
        FuzzInput::broken("the values the store wrote read back the same");
    return 0;
}
