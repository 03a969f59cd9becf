#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

// What the desktop's Secret Service answered when asked for one stored password.
struct SecretSearchAnswer {
    enum class Found { Nothing, Secret, Locked, Failed, Silent };
    Found found = Found::Nothing;
    QString secret; // the password when found is Secret
    QString reason; // the service's own words when found is Failed
};

// Asks the Secret Service for the password that the keychain library filed under `address` for
// `serviceName`, unlocking its collection when the desktop can prompt for it; Silent when no answer
// came within `timeout`.
QCoro::Task<SecretSearchAnswer> searchPassword(QString serviceName, QString address, std::chrono::milliseconds timeout);
