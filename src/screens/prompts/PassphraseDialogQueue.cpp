#include "screens/prompts/PassphraseDialogQueue.h"

#include "screens/prompts/PassphraseDialog.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"

#include <QCoroFuture>
#include <QPromise>
#include <QTimer>
#include <vector>

// One key file's question and everyone waiting for its answer.
class PassphraseDialogQueue::Question {
public:
    explicit Question(PassphraseRequest request)
        : m_request(std::move(request)) {}

    const PassphraseRequest &request() const { return m_request; }
    QFuture<std::optional<QString>> await() {
        QPromise<std::optional<QString>> &promise = m_answers.emplace_back();
        promise.start();
        return promise.future();
    }
    // Only the first answer counts: the dialog's answer after its screen has gone goes nowhere.
    void answer(const std::optional<QString> &passphrase) {
        for (QPromise<std::optional<QString>> &promise : m_answers) {
            promise.addResult(passphrase);
            promise.finish();
        }
        m_answers.clear();
    }

private:
    const PassphraseRequest m_request;
    std::vector<QPromise<std::optional<QString>>> m_answers;
};

namespace {

// Awaits the answer with nothing of the queue held: the queue may be gone when it comes.
QCoro::Task<std::optional<QString>> answerOf(QFuture<std::optional<QString>> answer) {
    co_return co_await answer;
}

QCoro::Task<std::optional<QString>> noAnswer() {
    co_return std::nullopt;
}

} // namespace

PassphraseDialogQueue::PassphraseDialogQueue(QWidget *screen)
    : QObject(screen)
    , m_screen(screen) {}

PassphraseDialogQueue::~PassphraseDialogQueue() {
    for (const std::shared_ptr<Question> &question : m_waiting)
        question->answer(std::nullopt);
    if (m_shownQuestion)
        m_shownQuestion->answer(std::nullopt);
    if (m_shown)
        m_shown->close();
}

PassphraseAsker PassphraseDialogQueue::asker() {
    return [self = QPointer(this)](const PassphraseRequest &request) {
        return self ? answerOf(self->add(request)) : noAnswer();
    };
}

QFuture<std::optional<QString>> PassphraseDialogQueue::add(const PassphraseRequest &request) {
    if (m_shownQuestion && m_shownQuestion->request().keyFile == request.keyFile)
        return m_shownQuestion->await();
    for (const std::shared_ptr<Question> &question : m_waiting) {
        if (question->request().keyFile == request.keyFile)
            return question->await();
    }
    auto question = std::make_shared<Question>(request);
    QFuture<std::optional<QString>> answer = question->await();
    m_waiting.push_back(std::move(question));
    scheduleNext();
    return answer;
}

bool PassphraseDialogQueue::screenIsTopPage(const Navigator &navigator) const {
    const QList<QWidget *> routes = navigator.routes();
    for (auto route = routes.crbegin(); route != routes.crend(); ++route) {
        if (qobject_cast<DialogRoute *>(*route))
            continue;
        return *route && (*route == m_screen || (*route)->isAncestorOf(m_screen));
    }
    return false;
}

void PassphraseDialogQueue::scheduleNext() {
    // Deferred: the change of the stack that brought us here finishes first.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        showNext();
    });
}

void PassphraseDialogQueue::showNext() {
    Navigator *navigator = Navigator::of(m_screen);
    if (!navigator)
        return;
    if (m_watched != navigator) {
        m_watched = navigator;
        connect(navigator, &Navigator::stackChanged, this, &PassphraseDialogQueue::scheduleNext);
    }
    if (m_shownQuestion || m_waiting.empty() || !screenIsTopPage(*navigator))
        return; // the stack's next change, or the shown dialog's answer, tries again
    m_shownQuestion = std::move(m_waiting.front());
    m_waiting.pop_front();
    auto *dialog = new PassphraseDialog(m_shownQuestion->request(), [self = QPointer(this), question = m_shownQuestion](
                                                                        const std::optional<QString> &passphrase) {
        question->answer(passphrase);
        if (self && self->m_shownQuestion == question) {
            self->m_shownQuestion.reset();
            self->scheduleNext();
        }
    });
    m_shown = navigator->pushDialog(QStringLiteral("passphrase dialog"), dialog);
}
