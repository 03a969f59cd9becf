#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

// What the desktop's Secret Service answered when asked for one stored password.
struct SecretSearchAnswer {
    enum class Found { Nothing, Secret, Locked, Failed, Silent };
    Found found = Found::Nothing;
    QString secret; // the password when found is Secret
    QString reason; // the service's own words when found is Failed
};

// What the Secret Service answered when asked for the passwords filed under one service name.
struct SecretSearchAnswers {
    // Failed or Silent when the search itself had no answer; the entries are then empty.
    std::optional<SecretSearchAnswer> failure;
    // What each address's entry holds (the first the service listed, where several share one address);
    // an address without an entry is not here.
    QHash<QString, SecretSearchAnswer> entries;
};

// Asks the Secret Service for the passwords that the keychain library filed for `serviceName`: the one
// under `address` alone, or with none every entry (one call for the entries and one for all their
// secrets, however many there are), unlocking their collection when the desktop can prompt for it;
// Silent when no answer came within `timeout`.
QCoro::Task<SecretSearchAnswers> searchPasswords(QString serviceName, std::optional<QString> address,
                                                 std::chrono::milliseconds timeout);
