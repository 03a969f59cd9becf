#pragma once

#include "TestFiles.h"
#include "TestHome.h"
#include "inventory/FoundHost.h"
#include "inventory/LocalAccount.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTest>

// Files to write under the temporary home: path relative to it -> content.
using HomeFiles = QMap<QString, QByteArray>;

// Empties the temporary home's .ssh and inventory folders and writes the files.
inline void writeHomeFiles(const HomeFiles &files) {
    for (const char *folder : {".ssh", "inventory"})
        QDir(TestHome::path() + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString path = TestHome::path() + QLatin1Char('/') + file.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY2(writeTextFile(path, file.value()), qPrintable(path));
    }
}

// A text with the temporary home written as "~", so that expected texts stay short and fixed.
inline QString homeAsTilde(QString text) {
    return text.replace(TestHome::path(), QStringLiteral("~"));
}

// One found host in one line: "name address:port user login [groups]", or "name skipped: reason", with
// the local user written as "(me)" and an added note after " / ".
inline QString rowText(const FoundHost &host) {
    if (!host.skipReason.isEmpty())
        return homeAsTilde(host.name + QStringLiteral(" skipped: ") + host.skipReason);
    const QString user = host.userName == LocalAccount::current().userName ? QStringLiteral("(me)") : host.userName;
    const QString login = host.login.kind == LoginMethod::Kind::Agent ? QStringLiteral("agent")
                          : host.login.kind == LoginMethod::Kind::Password
                              ? QStringLiteral("password")
                              : QStringLiteral("key ") + host.login.keyFile;
    QString text = QStringLiteral("%1 %2:%3 %4 %5").arg(host.name, host.address).arg(host.port).arg(user, login);
    if (!host.groups.isEmpty())
        text += QStringLiteral(" [%1]").arg(host.groups.join(QLatin1Char(',')));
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
