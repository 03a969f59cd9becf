#include "remote/KeyboardInteractive.h"

namespace KeyboardInteractive {

std::variant<QStringList, QString> answer(const QList<Prompt> &prompts, bool passwordGiven, const QString &password) {
    // A round without questions only tells something (PAM's last word, a banner): it is acknowledged.
    if (prompts.isEmpty())
        return QStringList();
    if (prompts.size() == 1 && !prompts.first().echo && !passwordGiven)
        return QStringList{password};
    QStringList texts;
    for (const Prompt &prompt : prompts)
        texts.append(prompt.text.trimmed());
    return texts.join(u'\n');
}

} // namespace KeyboardInteractive
