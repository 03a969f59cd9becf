#include "ServiceVerdicts.h"

#include "VelkoraError.h"

#include <QStringDecoder>

namespace ServiceVerdicts {

QString surveyVerdict(const QString &statusText) {
    if (statusText.contains(kRunningMarker))
        return QStringLiteral("active");
    if (statusText.contains(kStoppedMarker))
        return QStringLiteral("inactive");
    return QStringLiteral("notFound");
}

QString singleVerdict(const QString &statusText) {
    if (statusText.contains(kRunningMarker))
        return QStringLiteral("active");
    if (statusText.contains(kStoppedMarker))
        return QStringLiteral("inactive");
    if (statusText.contains(kMissingMarker))
        return QStringLiteral("notFound");
    return QStringLiteral("unknown");
}

QString buttonText(const QString &serviceState) {
    if (serviceState == QLatin1String("active"))
        return kStopText;
    if (serviceState == QLatin1String("inactive"))
        return kStartText;
    if (serviceState == QLatin1String("notFound"))
        return kNotFoundText;
    return QStringLiteral("offline");
}

Json serviceEntry(const QString &serviceName, const QString &serviceState) {
    Json entry = Json::object();
    entry["serviceName"] = serviceName.toStdString();
    entry["serviceState"] = serviceState.toStdString();
    entry["serviceButtonText"] = buttonText(serviceState).toStdString();
    entry["serviceButtonColor"] = "buttonColor";
    entry["serviceIconColor"] = "iconColor";
    return entry;
}

QString decodeStrictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw VelkoraError(QStringLiteral("The server's answer is not valid UTF-8 text."));
    return text;
}

QStringList statusQuery(const QString &serviceName) {
    return {QStringLiteral("sudo"), QStringLiteral("-S"), QStringLiteral("systemctl"), QStringLiteral("status"),
            serviceName};
}

QStringList actionCommand(const QString &serviceAction, const QString &serviceName) {
    return {QStringLiteral("sudo"), QStringLiteral("-S"), QStringLiteral("systemctl"), serviceAction, serviceName};
}

} // namespace ServiceVerdicts
