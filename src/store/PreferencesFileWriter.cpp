#include "store/PreferencesFileWriter.h"

#include "store/VelkoraError.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

PreferencesFileWriter::PreferencesFileWriter(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath)) {
    m_pool.setMaxThreadCount(1);
}

PreferencesFileWriter::~PreferencesFileWriter() {
    // The pool task uses this object's members, so it must finish before they are destroyed.
    waitForWrites();
}

void PreferencesFileWriter::write(Content content) {
    std::lock_guard lock(m_mutex);
    m_pending = std::move(content);
    if (!m_drainScheduled) {
        m_drainScheduled = true;
        m_pool.start([this] { drainQueue(); });
    }
}

void PreferencesFileWriter::waitForWrites() {
    m_pool.waitForDone();
}

void PreferencesFileWriter::drainQueue() {
    for (;;) {
        Content make;
        {
            std::lock_guard lock(m_mutex);
            if (!m_pending) {
                m_drainScheduled = false;
                return;
            }
            make = std::exchange(m_pending, nullptr);
        }
        const QByteArray content = make();
        QString reason;
        if (writeNow(content, &reason)) {
            m_failing = false;
        } else if (!m_failing.exchange(true)) {
            emit writeFailed(Texts::tr("Could not save %1: %2").arg(QDir::toNativeSeparators(m_filePath), reason));
        }
    }
}

bool PreferencesFileWriter::writeNow(const QByteArray &content, QString *reason) const {
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath())) {
        *reason = QStringLiteral("cannot create its folder");
        return false;
    }
    QSaveFile file(m_filePath);
    // The old file is replaced only in commit(), which a failed open or short write never reaches.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}
