#include "FuzzInput.h"
#include "remote/PrivateKeyFile.h"
#include "store/VelkoraError.h"

// A key file as the operator may choose it, opened with the passphrase of the locked seed key: either
// refused with a VelkoraError, or its facts, and a key without a passphrase always opens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QString file = FuzzInput::subfolder(QStringLiteral("keys")) + QStringLiteral("/id_ed25519");
    FuzzInput::write(file, FuzzInput::bytes(data, size));
    try {
        const PrivateKeyFile::Opened opened =
            PrivateKeyFile::open(file, QStringLiteral("velkora-fuzz-test-passphrase"));
        if (!opened.facts.encrypted && !opened.key)
            FuzzInput::broken("a key file without a passphrase opens or is refused");
    } catch (const VelkoraError &) {
    }
    return 0;
}
