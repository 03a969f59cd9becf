#pragma once

#include "StoredJson.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the status output of systemctl means, and the commands that ask for it.
namespace ServiceVerdicts {

inline const QString kRunningMarker = QStringLiteral("Active: active (running)");
inline const QString kStoppedMarker = QStringLiteral("Active: inactive (dead)");
inline const QString kMissingMarker = QStringLiteral("could not be found");

inline const QString kStopText = QStringLiteral("   _Stop_    ");
inline const QString kStartText = QStringLiteral("   _Start_   ");
inline const QString kNotFoundText = QStringLiteral("NotFound");

// The survey's reading: "active", "inactive", else "notFound".
QString surveyVerdict(const QString &statusText);
// The single-service reading: "active", "inactive", "notFound" (needs the missing-unit text), else "unknown".
QString singleVerdict(const QString &statusText);

// The button text for a service state: stop for "active", start for "inactive", and so on.
QString buttonText(const QString &serviceState);
// A service status entry as the survey stores it: colours as placeholders, keys in their fixed order.
Json serviceEntry(const QString &serviceName, const QString &serviceState);

// Throws VelkoraError when the bytes are not valid UTF-8.
QString decodeStrictUtf8(const QByteArray &bytes);

// sudo reads the password from standard input; it never appears on the command line.
QStringList statusQuery(const QString &serviceName);
QStringList actionCommand(const QString &serviceAction, const QString &serviceName);

} // namespace ServiceVerdicts
