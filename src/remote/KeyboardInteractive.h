#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

// What a password server's keyboard-interactive login is answered: its password to its one password
// question, and nothing else. A one-time code, several questions at once, a question whose answer would
// show as it is typed, or a second password question after the first was answered are never guessed at.
namespace KeyboardInteractive {

struct Prompt {
    QString text; // e.g. "Password: "
    bool echo = false;
};

// One round of questions: the answers to send, or the text of the question that is not answered.
// `passwordGiven` says whether an earlier round of the same login was given the password.
std::variant<QStringList, QString> answer(const QList<Prompt> &prompts, bool passwordGiven, const QString &password);

} // namespace KeyboardInteractive
