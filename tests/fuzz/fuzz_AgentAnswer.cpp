#include "FuzzInput.h"
#include "remote/SshAgent.h"

// The SSH agent's answer to the question for its keys, as any process listening at SSH_AUTH_SOCK may send
// it: read without reading past it, and the keys read are the keys it holds, in its order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray answer = FuzzInput::bytes(data, size);
    const std::optional<QList<QByteArray>> keys = SshAgent::Protocol::identitiesOf(answer);
    if (!keys)
        return 0;
    // The same keys said again, without their comments, read back the same.
    QByteArray again(1, SshAgent::Protocol::kIdentitiesAnswer);
    const auto count = quint32(keys->size());
    const char length[4] = {char(count >> 24), char(count >> 16), char(count >> 8), char(count)};
    again.append(length, 4);
    for (const QByteArray &key : *keys) {
        SshAgent::Protocol::appendString(again, key);
        SshAgent::Protocol::appendString(again, QByteArray());
    }
    if (SshAgent::Protocol::identitiesOf(again) != keys)
        FuzzInput::broken("the keys an answer holds read back the same when said again");
    return 0;
}
