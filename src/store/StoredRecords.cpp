#include "store/StoredRecords.h"

#include "store/RecordCodec.h"
#include "store/StoredJson.h"

StoredRecords::StoredRecords(QStringList texts, const QString &what)
    : m_texts(std::move(texts)) {
    m_entries.reserve(m_texts.size());
    for (qsizetype i = 0; i < m_texts.size(); ++i) {
        Entry entry;
        try {
            const Json record =
                StoredJson::decodeObject(m_texts.at(i), QStringLiteral("%1 number %2").arg(what).arg(i + 1));
            entry.password = StoredJson::stringField(record, "password").value_or(QString());
            try {
                entry.record = RecordCodec::serverRecord(record);
            } catch (const VelkoraError &failure) {
                entry.malformed = failure;
            }
        } catch (const VelkoraError &failure) {
            entry.undecodable = failure;
        }
        m_entries.append(std::move(entry));
    }
}
