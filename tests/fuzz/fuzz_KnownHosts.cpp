#include "FuzzInput.h"
#include "remote/KnownHosts.h"
#include "store/VelkoraError.h"

// A known_hosts file as ~/.ssh may hold it: read for two hosts, then the key of one replaced, after
// which that host's recorded key is the new one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QString file = FuzzInput::subfolder(QStringLiteral("home/.ssh")) + QStringLiteral("/known_hosts");
    // The public half of the test key in corpus/private_key_file (throwaway test data).
    static const KnownHosts::Key offered{
        QStringLiteral("ssh-ed25519"),
        QByteArray::fromBase64("AAAAC3NzaC1lZDI1NTE5AAAAIJK9carMNCON/kUnuv/GcNYx7o6F0P8vhVarKOvFvknq")};
    FuzzInput::write(file, FuzzInput::bytes(data, size));
    const KnownHosts hosts(file);
    try {
        hosts.recordedKey(QStringLiteral("127.0.0.1"), 22);
        hosts.recordedKey(QStringLiteral("127.0.0.1"), 2222);
        hosts.replaceKey(QStringLiteral("127.0.0.1"), 2222, offered);
    } catch (const VelkoraError &) {
        FuzzInput::broken("a known_hosts file that can be read and written is never refused");
    }
    const std::optional<KnownHosts::Key> recorded = hosts.recordedKey(QStringLiteral("127.0.0.1"), 2222);
    if (!recorded || recorded->type != offered.type || recorded->blob != offered.blob)
        FuzzInput::broken("the key just recorded for a host is the one read for it");
    return 0;
}
