#pragma once

#include <QCoreApplication>
#include <QMetaType>
#include <QString>
#include <exception>
#include <string>

// The operator's texts written outside any widget go through the translator, under one context.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(Velkora)
};

// What kind of trouble a failure is, told apart where it happens, so that a screen can name it in a
// word or two without reading the text.
enum class FailureKind {
    Other,
    Refused,        // nothing listens at the address and port
    TimedOut,       // no answer within the time limit
    LoginRefused,   // the server refused the user name and password
    HostKeyChanged, // the server's key is not the one recorded
    Keyring,        // the keyring gave no password
    BadPort,        // the stored port is no port number
    LostConnection, // the connection broke off
    // A server that logs in with a key:
    AgentUnavailable,  // no SSH agent answers at SSH_AUTH_SOCK (unset, or nothing listens there)
    AgentKeysRefused,  // the server took none of the agent's keys, or the agent holds none
    KeyFileUnreadable, // the private key file is missing or cannot be read
    NotAPrivateKey,    // the file is no private key Velkora can use
    PassphraseWrong,   // the passphrase does not unlock the key file
    PassphraseNeeded,  // the key file is locked by a passphrase, and none was given
    KeyRefused,        // the server refused the key file's key
    // A password server whose login asked something other than its password (a one-time code, a new password).
    LoginPrompt,
};
Q_DECLARE_METATYPE(FailureKind)

// The one failure type of the store and the remote operations: a text a person can act on.
class VelkoraError : public std::exception {
public:
    explicit VelkoraError(QString message, FailureKind kind = FailureKind::Other)
        : m_message(std::move(message))
        , m_utf8(m_message.toStdString())
        , m_kind(kind) {}

    const QString &message() const noexcept { return m_message; }
    FailureKind kind() const noexcept { return m_kind; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
    FailureKind m_kind;
};

// The kind of any exception.
inline FailureKind failureKind(const std::exception &failure) {
    if (const auto *velkoraError = dynamic_cast<const VelkoraError *>(&failure))
        return velkoraError->kind();
    return FailureKind::Other;
}

// Text of any exception, for messages shown to the operator.
inline QString describeFailure(const std::exception &failure) {
    if (const auto *velkoraError = dynamic_cast<const VelkoraError *>(&failure))
        return velkoraError->message();
    return QString::fromUtf8(failure.what());
}
