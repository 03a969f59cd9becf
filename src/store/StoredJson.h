#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

// Records and entries are loosely typed maps whose keys keep the order in which they were inserted.
using Json = nlohmann::ordered_json;

namespace StoredJson {

std::string toUtf8(const QString &text);
QString fromUtf8(const std::string &text);

// Compact text, no insignificant white space.
QString encode(const Json &value);

// Throw VelkoraError naming `what` when the text is not JSON or not of the expected shape.
Json decodeObject(const QString &text, const QString &what);
QList<Json> decodeObjects(const QStringList &texts, const QString &what);
QList<Json> decodeArrayOfObjects(const QString &text, const QString &what);

// The string under `key`, or nothing when the key is missing or holds another kind.
std::optional<QString> stringField(const Json &object, const char *key);

} // namespace StoredJson
