#pragma once

#include <QByteArray>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <mutex>

// Writes the preferences file off the user-interface thread, one write at a time and in order; the
// content is made there too (encoding a thousand servers takes milliseconds). A burst of writes
// collapses into the newest content: only the latest state matters on disk.
// Each write goes through a temporary file that is flushed to disk and renamed over the old one,
// so a crash leaves either the previous or the next content, never a mix.
class PreferencesFileWriter : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesFileWriter)

public:
    explicit PreferencesFileWriter(QString filePath, QObject *parent = nullptr);
    ~PreferencesFileWriter() override;

    // Makes the file's content, on the writer's thread.
    using Content = std::function<QByteArray()>;
    void write(Content content);
    // Blocks until every queued write has reached the disk; for shutdown, tests and benchmarks.
    void waitForWrites();

signals:
    // Emitted once when writing starts to fail, and again only after a write has succeeded in between.
    void writeFailed(const QString &message);

private:
    void drainQueue();
    bool writeNow(const QByteArray &content, QString *reason) const;

    const QString m_filePath;
    QThreadPool m_pool;
    std::mutex m_mutex;
    Content m_pending;
    bool m_drainScheduled = false;
    std::atomic<bool> m_failing = false;
};
