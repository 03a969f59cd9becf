#pragma once

#include <QColor>
#include <QList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

// Transient message bars at the bottom of the window, shown one after the other, each for its full
// time unless its action closes it early. A new message never replaces the one on screen.
class Messenger : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Messenger)

public:
    struct Message {
        QString text;
        QColor background;
        Qt::Alignment alignment;
    };
    static constexpr int kShownMilliseconds = 2000;

    explicit Messenger(QWidget *window);

    // The messenger of the window that shows `widget`, or null.
    static Messenger *of(const QWidget *widget);

    void show(Message message);
    // The text on screen now, or empty; what tests and assistive tools read.
    QString currentText() const;
    qsizetype queuedCount() const { return m_queue.size(); }

signals:
    // A message was asked for; it shows once those before it have gone.
    void messageQueued(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNext();
    void closeCurrent();
    void placeAtBottom();

    QList<Message> m_queue;
    QLabel *m_text;
    QPushButton *m_action;
    QTimer m_timer;
    bool m_showing = false;
};
