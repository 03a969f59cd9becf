#pragma once

#include "HomeFiles.h"
#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"

// One found host in one line: "name address:port user login [groups]", or "name skipped: reason", with
// the local user written as "(me)" and an added note after " / ".
inline QString rowText(const FoundHost &host) {
    if (!host.whyNot().isEmpty())
        return homeAsTilde(host.name + QStringLiteral(" skipped: ") + host.whyNot());
    const QString user = host.userName == LocalAccount::current().userName ? QStringLiteral("(me)") : host.userName;
    const QString login = host.login.kind == LoginMethod::Kind::Agent ? QStringLiteral("agent")
                          : host.login.kind == LoginMethod::Kind::Password
                              ? QStringLiteral("password")
                              : QStringLiteral("key ") + host.login.keyFile;
    QString text = QStringLiteral("%1 %2:%3 %4 %5").arg(host.name, host.address).arg(host.port).arg(user, login);
    if (!host.otherKeyFiles.isEmpty())
        text += QStringLiteral(", then ") + host.otherKeyFiles.join(QStringLiteral(", "));
    if (!host.groups.isEmpty())
        text += QStringLiteral(" [%1]").arg(host.groups.join(QLatin1Char(',')));
    if (!host.jumpHost.value_or(QString()).isEmpty())
        text += QStringLiteral(" through ") + *host.jumpHost;
    if (!host.note.isEmpty())
        text += QStringLiteral(" / ") + host.note;
    return homeAsTilde(text);
}

inline QStringList rowTexts(const HostsRead &read) {
    QStringList texts;
    for (const FoundHost &host : read.hosts)
        texts.append(rowText(host));
    return texts;
}

inline QStringList problemTexts(const HostsRead &read) {
    QStringList texts;
    for (const ReadProblem &problem : read.problems)
        texts.append(homeAsTilde(problem.text()));
    return texts;
}
