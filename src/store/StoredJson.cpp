#include "store/StoredJson.h"

#include "store/VelkoraError.h"

namespace StoredJson {

std::string toUtf8(const QString &text) {
    return text.toStdString();
}

QString fromUtf8(const std::string &text) {
    return QString::fromStdString(text);
}

QString encode(const Json &value) {
    return fromUtf8(value.dump());
}

// Copying and writing a value recurse once per level of nesting, so a text nested tens of thousands
// deep would overflow the stack; what Velkora stores is at most four levels deep.
constexpr int kDeepestNesting = 100;

static Json parse(const QString &text, const QString &what) {
    const Json::parser_callback_t boundNesting = [&what](int depth, Json::parse_event_t event, const Json &) {
        if (depth >= kDeepestNesting &&
            (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
            throw VelkoraError(QStringLiteral("%1 is nested deeper than %2 levels").arg(what).arg(kDeepestNesting));
        return true;
    };
    try {
        return Json::parse(toUtf8(text), boundNesting);
    } catch (const Json::exception &error) {
        // Not only syntax: a number too large for a double is refused as out of range.
        throw VelkoraError(QStringLiteral("%1 is not valid JSON (%2)").arg(what, QString::fromUtf8(error.what())));
    }
}

Json decodeObject(const QString &text, const QString &what) {
    Json value = parse(text, what);
    if (!value.is_object())
        throw VelkoraError(QStringLiteral("%1 is not a JSON object").arg(what));
    return value;
}

// The first bad text throws, so no partial list comes back. Numbers in the message start at 1:
// index 0 fails as "number 1".
QList<Json> decodeObjects(const QStringList &texts, const QString &what) {
    QList<Json> objects;
    objects.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        objects.append(decodeObject(texts.at(i), QStringLiteral("%1 number %2").arg(what).arg(i + 1)));
    return objects;
}

QList<Json> decodeArrayOfObjects(const QString &text, const QString &what) {
    const Json value = parse(text, what);
    if (!value.is_array())
        throw VelkoraError(QStringLiteral("%1 is not a JSON array").arg(what));
    QList<Json> objects;
    objects.reserve(qsizetype(value.size()));
    for (const Json &element : value) {
        if (!element.is_object())
            throw VelkoraError(QStringLiteral("%1 holds an element that is not a JSON object").arg(what));
        objects.append(element);
    }
    return objects;
}

// A key holding null or a number reads as missing, while an empty string is a value.
std::optional<QString> stringField(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return fromUtf8(found->get<std::string>());
}

} // namespace StoredJson
