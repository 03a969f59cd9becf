#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class PreferencesFileWriter;

// The per-user preferences: a JSON object of text and text-list values in one file, read once per
// process into an in-memory copy. Reads and writes touch only that copy, so each read-change-write
// of a caller is one uninterrupted step on the user-interface thread; every change is then queued
// for the disk. A file that cannot be parsed is never overwritten, and a second process of the same
// user is refused, since it would silently overwrite this one's changes.
class PreferencesStore : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesStore)

public:
    explicit PreferencesStore(QString directory, QObject *parent = nullptr);
    ~PreferencesStore() override;

    // Loads the file on the first call and takes the lock; later calls change nothing.
    // Throws VelkoraError when the file cannot be read or another process holds the lock.
    void open();
    bool isOpen() const { return m_open; }
    QString filePath() const;

    std::optional<QStringList> stringList(const char *key) const;
    std::optional<QString> string(const char *key) const;
    void setStringList(const char *key, const QStringList &value);
    void setString(const char *key, const QString &value);
    // Takes the key away; nothing is written when it was absent.
    void remove(const char *key);
    // Removes every key; the in-memory copy is empty at once, the disk follows.
    void clear();

    void waitForWrites();

signals:
    void writeFailed(const QString &message);

private:
    void requireOpen() const;
    void persist();

    const QString m_directory;
    QLockFile m_lock;
    std::unique_ptr<PreferencesFileWriter> m_writer;
    // The values as a JSON object, kept out of this header.
    struct Values;
    std::unique_ptr<Values> m_values;
    bool m_open = false;
};
