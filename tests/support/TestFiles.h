#pragma once

#include "store/StoredJson.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

// The text of a preferences file holding these record texts (and a snapshot text, when given).
inline QByteArray preferencesFile(const QStringList &records, const std::optional<QString> &snapshot = {}) {
    Json values = Json::object();
    Json list = Json::array();
    for (const QString &record : records)
        list.push_back(record.toStdString());
    values["appServersList"] = list;
    if (snapshot)
        values["serversData"] = snapshot->toStdString();
    return QByteArray::fromStdString(values.dump());
}

// Replaces the file's content; false when it could not be written whole.
inline bool writeTextFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The file's content, or `whenMissing` when it cannot be read.
inline QByteArray readTextFile(const QString &path, const QByteArray &whenMissing = {}) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : whenMissing;
}
