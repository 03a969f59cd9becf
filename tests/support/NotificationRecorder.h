#pragma once

#include <QProcess>
#include <QStringList>

// The test notification service (support/notification_recorder.cpp) on the test's session bus, and what
// the desktop was told through it.
class NotificationRecorder {
public:
    NotificationRecorder() = default;
    NotificationRecorder(const NotificationRecorder &) = delete;
    NotificationRecorder &operator=(const NotificationRecorder &) = delete;
    ~NotificationRecorder() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the recorder at `program` and waits until it owns the service's name. Returns an error text,
    // or empty.
    QString start(const QString &program) {
        m_process.start(program, {});
        if (!m_process.waitForReadyRead(10000) || m_process.readLine().trimmed() != "ready")
            return QStringLiteral("the notification recorder did not start: ") + m_process.errorString() +
                   QString::fromUtf8(m_process.readAllStandardError());
        return {};
    }

    // Every notification so far, oldest first, as "summary<TAB>body".
    QStringList received() {
        m_received += QString::fromUtf8(m_process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return m_received;
    }

private:
    QProcess m_process;
    QStringList m_received;
};
