#include "FoundHosts.h"
#include "inventory/SshConfigReader.h"

// An OpenSSH client configuration as ~/.ssh/config may hold it, read with everything it includes. Its
// Includes stay inside the harness's ~/.ssh, which holds two small files for them to find: an input
// whose Include could name a path elsewhere (a "/" or "~" anywhere beside the word) is passed over.
namespace {

bool includesElsewhere(const QByteArray &text) {
    return text.toLower().contains("include") && (text.contains('/') || text.contains('~'));
}

QString prepareSshFolder() {
    const QString ssh = FuzzInput::subfolder(QStringLiteral("home/.ssh"));
    FuzzInput::write(ssh + QStringLiteral("/extra.conf"), "Host 127.0.0.5 extra\n    Port 2205\n    User deploy\n");
    FuzzInput::write(ssh + QStringLiteral("/jump.conf"),
                     "Host behind\n    HostName 127.0.0.6\n    ProxyJump extra\nInclude extra.conf\n");
    return ssh + QStringLiteral("/config");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QString config = prepareSshFolder();
    const QByteArray text = FuzzInput::bytes(data, size);
    if (includesElsewhere(text))
        return -1; // kept out of the corpus
    FuzzInput::write(config, text);
    FoundHosts::checkImportable(SshConfigReader::read(config, FoundHosts::account()).hosts);
    return 0;
}
