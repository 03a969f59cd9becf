#pragma once

#include "remote/ServerErrorReport.h"
#include "ui/ServerErrorDialog.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <deque>
#include <functional>

class DialogRoute;
class Navigator;

// The error dialogs of a screen's surveys, shown one at a time in the order reported: a survey of
// hundreds of unreachable servers must not stack hundreds of dimmed dialogs. The next opens when
// the shown one closes, and only while the screen is the topmost route; a report costs no widgets
// until its dialog opens. "close all" closes the shown dialog and drops the rest of its survey, also
// the reports of its servers that fail afterwards.
class ErrorDialogQueue : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ErrorDialogQueue)

public:
    // The further buttons of a report's dialog, beside "close all" and "return".
    using ActionsFor = std::function<QList<ServerErrorAction>(const ServerErrorReport &)>;

    // The display name of the server at an address, or empty.
    using NameOf = std::function<QString(const QString &address)>;

    ErrorDialogQueue(QWidget *screen, ActionsFor actionsFor, NameOf nameOf = {});

    // `survey` tells the reports of one survey from the others'.
    void add(int survey, ServerErrorReport report);
    // The title of a server's error dialog: its address (after its display name, if it has one) and port.
    static QString title(const ServerErrorReport &report, const QString &name = {});

    qsizetype waiting() const { return qsizetype(m_waiting.size()); }

private:
    struct Waiting {
        int survey;
        ServerErrorReport report;
    };
    void scheduleNext();
    void showNext();
    void dropSurvey(int survey);

    QWidget *m_screen;
    ActionsFor m_actionsFor;
    NameOf m_nameOf;
    std::deque<Waiting> m_waiting;
    QPointer<DialogRoute> m_shown;
    QPointer<Navigator> m_watched;
    QSet<int> m_dismissed;
    bool m_scheduled = false;
};
