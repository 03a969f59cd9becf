#include "store/MuteCodec.h"

#include "store/StoredJson.h"
#include "store/VelkoraError.h"

namespace MuteCodec {

namespace {

constexpr const char *kServerKey = "server";
constexpr const char *kGroupKey = "group";
constexpr const char *kServiceKey = "service";
constexpr const char *kUntilKey = "until";

std::optional<Mute> fromJson(const Json &object) {
    using StoredJson::stringField;
    Mute mute;
    const auto server = stringField(object, kServerKey);
    const auto group = stringField(object, kGroupKey);
    const auto service = stringField(object, kServiceKey);
    if (server && !group && service)
        mute.scope = MuteScope::serviceOn(*server, *service);
    else if (server && !group && !object.contains(kServiceKey))
        mute.scope = MuteScope::server(*server);
    else if (group && !server && !object.contains(kServiceKey))
        mute.scope = MuteScope::group(*group);
    else
        return std::nullopt;
    if (mute.scope.name.isEmpty() || (mute.scope.kind == MuteScope::Kind::Service && mute.scope.service.isEmpty()))
        return std::nullopt;
    if (object.contains(kUntilKey)) {
        const auto until = stringField(object, kUntilKey);
        const QDateTime at = until ? QDateTime::fromString(*until, Qt::ISODate) : QDateTime();
        if (!at.isValid())
            return std::nullopt;
        mute.until = at.toUTC();
    }
    return mute;
}

} // namespace

QStringList toTexts(const QList<Mute> &mutes) {
    using StoredJson::toUtf8;
    QStringList texts;
    for (const Mute &mute : mutes) {
        Json object = Json::object();
        if (mute.scope.kind == MuteScope::Kind::Group) {
            object[kGroupKey] = toUtf8(mute.scope.name);
        } else {
            object[kServerKey] = toUtf8(mute.scope.name);
            if (mute.scope.kind == MuteScope::Kind::Service)
                object[kServiceKey] = toUtf8(mute.scope.service);
        }
        if (mute.until)
            object[kUntilKey] = toUtf8(mute.until->toUTC().toString(Qt::ISODate));
        texts.append(StoredJson::encode(object));
    }
    return texts;
}

QList<Mute> fromTexts(const QStringList &texts) {
    QList<Mute> mutes;
    for (const QString &text : texts) {
        try {
            if (const auto mute = fromJson(StoredJson::decodeObject(text, QStringLiteral("A stored mute"))))
                mutes.append(*mute);
        } catch (const VelkoraError &) {
        }
    }
    return mutes;
}

} // namespace MuteCodec
