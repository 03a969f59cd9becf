#pragma once

#include "TestHome.h"
#include "inventory/LocalAccount.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What OpenSSH's own `ssh -G` prints for a host: the settings it would connect with, without
// connecting. The reference an import is held to.
struct SshView {
    QString hostname;
    int port = 0;
    QString user;
    QStringList identityFiles;
    bool identitiesOnly = false;
    bool proxied = false;
    // As ssh prints them: the ProxyJump list in travel order, the ProxyCommand.
    QString proxyJump;
    QString proxyCommand;
    bool pubkeyAuthentication = true;
    bool passwordAuthentication = true;
    bool kbdInteractiveAuthentication = true;
    QStringList preferredAuthentications{QStringLiteral("gssapi-with-mic"), QStringLiteral("publickey"),
                                         QStringLiteral("keyboard-interactive"), QStringLiteral("password")};
    QString identityAgent; // empty: not set
    QStringList certificateFiles;
    // What ssh printed when it refused the configuration.
    QString error;

    // `ssh -G -F config host` with HOME at the temporary home; `host` may be an ssh:// URI.
    static SshView of(const QString &config, const QString &host) {
        QProcess ssh;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), TestHome::path());
        ssh.setProcessEnvironment(environment);
        ssh.start(QStringLiteral("ssh"), {QStringLiteral("-G"), QStringLiteral("-F"), config, host});
        SshView view;
        if (!ssh.waitForFinished(10000) || ssh.exitCode() != 0) {
            view.error = QString::fromUtf8(ssh.readAllStandardError());
            return view;
        }
        for (const QString &line : QString::fromUtf8(ssh.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char(' '), 0, 0);
            const QString value = line.section(QLatin1Char(' '), 1);
            if (key == u"hostname")
                view.hostname = value;
            else if (key == u"port")
                view.port = value.toInt();
            else if (key == u"user")
                view.user = value;
            else if (key == u"identityfile")
                view.identityFiles.append(value);
            else if (key == u"identitiesonly")
                view.identitiesOnly = value == u"yes";
            else if (key == u"proxyjump" || key == u"proxycommand")
                view.proxied = true;
            if (key == u"proxyjump")
                view.proxyJump = value;
            else if (key == u"proxycommand")
                view.proxyCommand = value;
            else if (key == u"pubkeyauthentication")
                view.pubkeyAuthentication = value != u"no" && value != u"false"; // ssh prints "false" for no
            else if (key == u"passwordauthentication")
                view.passwordAuthentication = value == u"yes";
            else if (key == u"kbdinteractiveauthentication")
                view.kbdInteractiveAuthentication = value == u"yes";
            else if (key == u"preferredauthentications")
                view.preferredAuthentications = value.split(QLatin1Char(','));
            else if (key == u"identityagent")
                view.identityAgent = value;
            else if (key == u"certificatefile")
                view.certificateFiles.append(value);
        }
        return view;
    }

    // The keys ssh would load of those listed, in its order, expanded as ssh expands them when it
    // connects to `host`.
    QStringList existingKeys(const QString &host) const {
        const QString home = TestHome::path();
        QStringList keys;
        for (QString file : identityFiles) {
            if (file.startsWith(QStringLiteral("~/")))
                file = home + file.mid(1);
            file.replace(QStringLiteral("%%"), QStringLiteral("\x01"))
                .replace(QStringLiteral("%d"), home)
                .replace(QStringLiteral("%u"), LocalAccount::current().userName)
                .replace(QStringLiteral("%h"), hostname)
                .replace(QStringLiteral("%r"), user)
                .replace(QStringLiteral("%p"), QString::number(port))
                .replace(QStringLiteral("%n"), host)
                .replace(QStringLiteral("\x01"), QStringLiteral("%"));
            if (QFileInfo(file).isFile())
                keys.append(file);
        }
        return keys;
    }
};
