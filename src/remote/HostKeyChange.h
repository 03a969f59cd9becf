#pragma once

#include "store/VelkoraError.h"

#include <QString>

// What the operator needs to decide about a server whose host key is no longer the one recorded:
// both keys' fingerprints as `ssh-keygen -lf` prints them, and the offered key itself, so that the
// very key seen at the refused connection is the one trusted, never whatever the server shows next.
struct HostKeyChange {
    QString address;
    int port = 22;
    QString offeredKeyType;     // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    QString offeredFingerprint; // "SHA256:..."
    QString offeredKeyBase64;   // the key blob as a known_hosts line holds it
    // Empty when no line names the host exactly (a wildcard line, or a line removed since).
    QString recordedKeyType;
    QString recordedFingerprint;
    QString knownHostsPath;
};

// The refusal of a server whose host key changed, or which offered a key of another type than the
// one recorded. The message is the text the operator reads; the change is for the key review.
class HostKeyChanged : public VelkoraError {
public:
    HostKeyChanged(QString message, HostKeyChange change)
        : VelkoraError(std::move(message), FailureKind::HostKeyChanged)
        , m_change(std::move(change)) {}

    const HostKeyChange &change() const noexcept { return m_change; }

private:
    HostKeyChange m_change;
};
