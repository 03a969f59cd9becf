#pragma once

#include "store/StoredJson.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>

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

// The keys after the others of a service whose status read said how it boots, as a survey writes them.
inline QString bootKeys(const QString &state, const QString &preset = {}) {
    const QString stateKey = QStringLiteral(R"(,"bootState":"%1")").arg(state);
    return preset.isEmpty() ? stateKey : stateKey + QStringLiteral(R"(,"bootPreset":"%1")").arg(preset);
}

// The stored text of one service entry of a snapshot, as a survey writes it; the newer states carry a
// detail, then the boot keys (bootKeys) where the status said them.
inline QString serviceEntryText(const QString &name, const QString &state, const QString &button,
                                const std::optional<QString> &detail = {}, const QString &boot = {}) {
    const QString fiveKeys = QStringLiteral(R"({"serviceName":"%1","serviceState":"%2","serviceButtonText":"%3",)"
                                            R"("serviceButtonColor":"buttonColor","serviceIconColor":"iconColor")")
                                 .arg(name, state, button);
    return fiveKeys + (detail ? QStringLiteral(R"(,"serviceDetail":"%1")").arg(*detail) : QString()) + boot +
           QStringLiteral("}");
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
