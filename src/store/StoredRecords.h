#pragma once

#include "store/ServerRecord.h"
#include "store/VelkoraError.h"

#include <QList>
#include <QStringList>
#include <optional>

// The stored server records ("appServersList") read into typed values once per list of texts: the home
// list, the survey and the watch ask for them again and again, and a thousand records take milliseconds
// to decode.
class StoredRecords {
public:
    struct Entry {
        // Why the text is no JSON object (naming it "WHAT number N"); nothing else is then known.
        std::optional<VelkoraError> undecodable;
        // Why the object is no server record.
        std::optional<VelkoraError> malformed;
        ServerRecord record;
        // The password an older version kept in the record itself, else empty.
        QString password;
    };

    // `what` names a record in the failures ("Stored server record").
    StoredRecords(QStringList texts, const QString &what);

    // Whether these are the readings of that list of texts, which may have changed since.
    bool holds(const QStringList &texts) const { return m_texts == texts; }
    const QList<Entry> &entries() const { return m_entries; }

private:
    QStringList m_texts;
    QList<Entry> m_entries;
};
