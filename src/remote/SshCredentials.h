#pragma once

#include "remote/PrivateKeyFile.h"
#include "store/ServerRecord.h"

// What a connection logs in with. A password login sends the password (as "password", or as the answer
// to the one password question of a keyboard-interactive login); a key login sends no password at all.
struct SshCredentials {
    LoginMethod::Kind kind = LoginMethod::Kind::Password;
    QString password;           // Kind::Password
    PrivateKeyFile::Opened key; // Kind::KeyFile, unlocked

    static SshCredentials withPassword(QString password) {
        return {LoginMethod::Kind::Password, std::move(password), {}};
    }
    static SshCredentials fromAgent() { return {LoginMethod::Kind::Agent, {}, {}}; }
    static SshCredentials withKey(PrivateKeyFile::Opened key) {
        return {LoginMethod::Kind::KeyFile, {}, std::move(key)};
    }
};
