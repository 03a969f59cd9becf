#pragma once

#include "store/Mute.h"

#include <QWidget>

class QDateTimeEdit;
class QRadioButton;
class QuietHours;

// How long to mute a server, a group or a service: for an hour, until a time, or until unmuted. Its
// changes still show on the tiles and in the history; the desktop is told nothing of them until the
// mute ends, and then once what happened meanwhile.
class MuteDialog : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MuteDialog)

public:
    // `what` names the scope for the operator ("web (127.0.0.5)").
    MuteDialog(QuietHours &quiet, MuteScope scope, const QString &what);

    // Opens it over the screen that holds `context`.
    static void open(QWidget *context, QuietHours &quiet, const MuteScope &scope, const QString &what);

private:
    void mute();

    QuietHours &m_quiet;
    const MuteScope m_scope;
    QRadioButton *m_forAnHour;
    QRadioButton *m_untilTime;
    QDateTimeEdit *m_until;
};
