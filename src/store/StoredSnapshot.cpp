#include "store/StoredSnapshot.h"

#include "store/RecordCodec.h"
#include "store/StoredJson.h"

#include <QHash>
#include <QSet>

StoredSnapshot StoredSnapshot::read(const std::optional<QString> &text, const QString &what) {
    StoredSnapshot snapshot;
    if (!text)
        return snapshot;
    const QList<Json> entries = StoredJson::decodeArrayOfObjects(*text, what);
    snapshot.m_stored.reserve(size_t(entries.size()));
    snapshot.m_entries.reserve(entries.size());
    for (const Json &entry : entries) {
        snapshot.m_stored.push_back({StoredJson::stringField(entry, "serverIp"), std::nullopt, entry.dump()});
        snapshot.m_entries.append(RecordCodec::serverStatus(entry));
    }
    snapshot.m_text = *text;
    return snapshot;
}

void StoredSnapshot::merge(const QList<ServerStatus> &entries) {
    // Indexed by address, so that a survey of hundreds of servers merges in linear time. The first
    // stored entry of an address is the one replaced.
    QHash<QString, qsizetype> positions;
    positions.reserve(qsizetype(m_stored.size()));
    for (qsizetype i = qsizetype(m_stored.size()) - 1; i >= 0; --i)
        positions[m_stored[size_t(i)].address.value_or(QString())] = i;
    QSet<QString> incomingAddresses;
    incomingAddresses.reserve(entries.size());
    for (const ServerStatus &entry : entries) {
        incomingAddresses.insert(entry.serverIp);
        const auto same = positions.constFind(entry.serverIp);
        if (same != positions.constEnd()) {
            put(*same, entry);
        } else {
            positions.insert(entry.serverIp, m_entries.size());
            m_stored.emplace_back();
            m_entries.append(ServerStatus{});
            put(m_entries.size() - 1, entry);
        }
    }
    qsizetype kept = 0;
    for (size_t i = 0; i < m_stored.size(); ++i) {
        if (!incomingAddresses.contains(m_stored[i].address.value_or(QString())))
            continue;
        if (qsizetype(i) != kept) {
            m_stored[size_t(kept)] = std::move(m_stored[i]);
            m_entries[kept] = std::move(m_entries[qsizetype(i)]);
        }
        ++kept;
    }
    m_stored.resize(size_t(kept));
    m_entries.resize(kept);
    encodeAll();
}

void StoredSnapshot::replace(const ServerStatus &entry) {
    const auto same = std::find_if(m_stored.cbegin(), m_stored.cend(),
                                   [&entry](const Stored &stored) { return stored.address == entry.serverIp; });
    if (same != m_stored.cend()) {
        put(same - m_stored.cbegin(), entry);
    } else {
        m_stored.emplace_back();
        m_entries.append(ServerStatus{});
        put(m_entries.size() - 1, entry);
    }
    encodeAll();
}

void StoredSnapshot::put(qsizetype index, const ServerStatus &entry) {
    Stored &stored = m_stored[size_t(index)];
    if (stored.encodedFrom == entry)
        return;
    const Json json = RecordCodec::toJson(entry);
    stored = {entry.serverIp, entry, json.dump()};
    // What a read of the stored text gives, which need not be what was given (a detail its state
    // does not carry is not stored).
    m_entries[index] = RecordCodec::serverStatus(json);
}

void StoredSnapshot::encodeAll() {
    // What the compact encoding of the whole array gives.
    size_t length = 2 + m_stored.size();
    for (const Stored &stored : m_stored)
        length += stored.text.size();
    std::string text;
    text.reserve(length);
    text += '[';
    for (size_t i = 0; i < m_stored.size(); ++i) {
        if (i > 0)
            text += ',';
        text += m_stored[i].text;
    }
    text += ']';
    m_text = StoredJson::fromUtf8(text);
}
