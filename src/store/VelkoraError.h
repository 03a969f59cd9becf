#pragma once

#include <QString>
#include <exception>
#include <string>

// The one failure type of the store and the remote operations: a text a person can act on.
class VelkoraError : public std::exception {
public:
    explicit VelkoraError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toStdString()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// Text of any exception, for messages shown to the operator.
inline QString describeFailure(const std::exception &failure) {
    if (const auto *velkoraError = dynamic_cast<const VelkoraError *>(&failure))
        return velkoraError->message();
    return QString::fromUtf8(failure.what());
}
