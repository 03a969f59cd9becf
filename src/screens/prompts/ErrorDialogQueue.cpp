#include "screens/prompts/ErrorDialogQueue.h"

#include "store/ServerRecord.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"

#include <QTimer>

ErrorDialogQueue::ErrorDialogQueue(QWidget *screen, ActionsFor actionsFor, NameOf nameOf)
    : QObject(screen)
    , m_screen(screen)
    , m_actionsFor(std::move(actionsFor))
    , m_nameOf(std::move(nameOf)) {}

QString ErrorDialogQueue::title(const ServerErrorReport &report, const QString &name) {
    return tr("error : %1  : %2").arg(ServerRecord::shownName(report.address, name), report.port);
}

void ErrorDialogQueue::add(int survey, ServerErrorReport report) {
    if (m_dismissed.contains(survey))
        return;
    m_waiting.push_back({survey, std::move(report)});
    if (!m_scheduled)
        showNext();
}

void ErrorDialogQueue::scheduleNext() {
    // Deferred: the route that changed the stack finishes first, and an action that closed the dialog
    // to open a screen of its own (the key review) has done so before the next dialog is placed.
    if (m_scheduled || m_waiting.empty())
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        showNext();
    });
}

void ErrorDialogQueue::showNext() {
    Navigator *navigator = Navigator::of(m_screen);
    if (!navigator)
        return;
    if (m_watched != navigator) {
        m_watched = navigator;
        connect(navigator, &Navigator::stackChanged, this, &ErrorDialogQueue::scheduleNext);
    }
    if (m_shown && navigator->routes().contains(m_shown.data()))
        return;
    m_shown = nullptr;
    QWidget *top = navigator->top();
    if (m_waiting.empty() || !top || (top != m_screen && !top->isAncestorOf(m_screen)))
        return; // the stack's next change tries again
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    QList<ServerErrorAction> actions = m_actionsFor(next.report);
    actions.append({tr("close all"), QStringLiteral("closeAllButton"), [self = QPointer(this), survey = next.survey] {
                        if (self)
                            self->dropSurvey(survey);
                    }});
    m_shown =
        ServerErrorDialog::open(m_screen, title(next.report, m_nameOf ? m_nameOf(next.report.address) : QString()),
                                next.report.message, std::move(actions));
}

void ErrorDialogQueue::dropSurvey(int survey) {
    // Servers of this survey that fail after the press are not reported either.
    m_dismissed.insert(survey);
    std::erase_if(m_waiting, [survey](const Waiting &waiting) { return waiting.survey == survey; });
}
