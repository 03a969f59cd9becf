#pragma once

#include "store/Mute.h"

#include <QList>
#include <QStringList>

// The stored texts of mutes, one compact JSON object each: {"server":ADDRESS}, {"group":NAME} or
// {"server":ADDRESS,"service":UNIT}, then "until" as ISO-8601 UTC ("2027-01-01T23:41:00Z") when the mute
// has an end. Only the store reads and writes these texts.
namespace MuteCodec {

QStringList toTexts(const QList<Mute> &mutes);
// The mutes that can be read; a text of another shape (a later version's, a damaged one) is passed over.
QList<Mute> fromTexts(const QStringList &texts);

} // namespace MuteCodec
