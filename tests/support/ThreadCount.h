#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>

// The threads this process runs now, or -1.
inline int threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}
