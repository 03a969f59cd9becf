#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// What one try of a passphrase on a locked key came to.
struct PassphraseTry {
    bool unlocked = false;
    int triesLeft = 0; // after a wrong one: 0 when that was the last
};

// A private key file whose passphrase the keyring does not hold, or holds wrong: what the operator is
// shown when asked for it.
struct PassphraseRequest {
    QString keyFile;     // the path as the server's record names it
    QString keyType;     // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
    QString fingerprint; // "SHA256:...", as `ssh-keygen -lf` prints it
    // The keyring held a passphrase for the file, and it did not unlock it.
    bool keptOneWasWrong = false;
    // Tries a typed passphrase on the key (off the user-interface thread, answered on it), so that a wrong
    // one is asked again, a few times as OpenSSH does, before the question gives up. Without it, the
    // answer is tried once it is given.
    std::function<QCoro::Task<PassphraseTry>(QString)> tryPassphrase;
};

// Asks the operator for a key file's passphrase, on the user-interface thread; nothing when the
// operator gave none (or used up the tries). A survey asks at most once per key file, however many servers
// use it, and keeps the answer in the keyring only once it has unlocked the key. The surveys of several key
// files may ask before the first answer has come.
using PassphraseAsker = std::function<QCoro::Task<std::optional<QString>>(PassphraseRequest)>;
