#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Locks the login collection of the session bus's Secret Service, as a desktop's screen lock does, where
// no prompt can be shown to unlock it. Gives why it failed, or nothing when it locked.
inline QString lockKeyring() {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                          QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                                          QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                                          QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                          QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
    if (!gdbus.waitForFinished(10000))
        return QStringLiteral("gdbus did not finish locking the keyring");
    if (gdbus.exitStatus() != QProcess::NormalExit || gdbus.exitCode() != 0)
        return QString::fromLocal8Bit(gdbus.readAllStandardError());
    return {};
}
