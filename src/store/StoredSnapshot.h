#pragma once

#include "store/ServerStatus.h"

#include <QList>
#include <QString>
#include <optional>
#include <string>
#include <vector>

// The last survey's snapshot as the store last wrote or read it ("serversData"): each entry's stored text
// beside its typed value, so that a merge encodes only the entries that changed and joins the others'
// texts, instead of decoding and encoding the whole snapshot each time. The text it gives is the one a
// whole encoding gives, byte for byte.
class StoredSnapshot {
public:
    // The snapshot of a stored text (nothing: none stored). Throws VelkoraError naming `what` when it
    // cannot be read.
    static StoredSnapshot read(const std::optional<QString> &text, const QString &what);

    // Whether this is the snapshot of that stored text, which the preferences may have got otherwise.
    bool holds(const std::optional<QString> &text) const { return m_text == text; }

    // An entry replaces the stored one of its address (the first, should several have it) or joins the
    // end; the stored entries of addresses none of `entries` has go.
    void merge(const QList<ServerStatus> &entries);
    // Replaces the first stored entry of this address, or adds it at the end; every other entry stays.
    void replace(const ServerStatus &entry);

    // The text to store and the entries as read back from it.
    const QString &text() const { return *m_text; }
    const QList<ServerStatus> &entries() const { return m_entries; }

private:
    struct Stored {
        // The entry's "serverIp" when it holds a text.
        std::optional<QString> address;
        // What it was encoded from, when this snapshot encoded it: an equal entry is not encoded again.
        std::optional<ServerStatus> encodedFrom;
        std::string text;
    };
    // Stored[i] belongs to m_entries[i].
    void put(qsizetype index, const ServerStatus &entry);
    void encodeAll();

    std::vector<Stored> m_stored;
    QList<ServerStatus> m_entries;
    std::optional<QString> m_text;
};
