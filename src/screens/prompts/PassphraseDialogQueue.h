#pragma once

#include "remote/PassphraseRequest.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

class DialogRoute;
class Navigator;
class QWidget;

// The passphrase questions of a screen's surveys and operations, one dialog at a time in the order asked.
// A dialog opens over the screen while it is the topmost page (dialogs of its own, such as a server's
// error dialog, may lie between); while another page covers it, the questions wait. A question about a
// key file that is already waiting or shown shares that one's answer. When the screen goes, every
// question still open is answered with none and its dialog closes; the asker answers none from then on.
class PassphraseDialogQueue : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PassphraseDialogQueue)

public:
    explicit PassphraseDialogQueue(QWidget *screen);
    ~PassphraseDialogQueue() override;

    // Asks through this queue while it lives.
    PassphraseAsker asker();
    // Questions waiting for their dialog, the shown one not counted.
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

private:
    class Question;
    QFuture<std::optional<QString>> add(const PassphraseRequest &request);
    bool screenIsTopPage(const Navigator &navigator) const;
    void scheduleNext();
    void showNext();

    QWidget *m_screen;
    std::deque<std::shared_ptr<Question>> m_waiting;
    std::shared_ptr<Question> m_shownQuestion;
    QPointer<DialogRoute> m_shown;
    QPointer<Navigator> m_watched;
    bool m_scheduled = false;
};
