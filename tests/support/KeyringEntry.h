#pragma once

#include <QProcess>
#include <QString>
#include <optional>

// The secret the keyring holds under this key and service name, as the operator finds it with
// secret-tool; nothing when there is no such entry, which tells a missing entry from an empty one.
inline std::optional<QString> keyringEntry(const QString &key, const QString &service = QStringLiteral("Velkora")) {
    QProcess search;
    search.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                 QStringLiteral("user"), key, QStringLiteral("server"), service});
    if (!search.waitForFinished(10000))
        return std::nullopt;
    const QString prefix = QStringLiteral("secret = ");
    for (const QString &line : QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return std::nullopt;
}
