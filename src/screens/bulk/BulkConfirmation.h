#pragma once

#include "fleet/BulkAction.h"

#include <QWidget>
#include <functional>

class DialogRoute;
class QPushButton;
class QRadioButton;

// The confirmation of an action on many services: every server and service it will touch, in a list
// that scrolls, the pace (all at once, or one server at a time stopping at the first failure), and a
// button that names the action and the count ("Restart 40"), which has the keyboard when it opens.
class BulkConfirmation : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BulkConfirmation)

public:
    using Confirmed = std::function<void(BulkAction::Pace)>;

    BulkConfirmation(ServiceAction action, const QList<BulkAction::Key> &services, Confirmed confirmed);

    QPushButton *confirmButton() const { return m_confirm; }

private:
    QRadioButton *m_oneAtATime;
    QPushButton *m_confirm;
};

// Opens the confirmation over the screen that holds `context`; `confirmed` runs once it is confirmed and
// closed. Returns its route, or null when that screen is not shown by a navigator.
DialogRoute *openBulkConfirmation(QWidget *context, ServiceAction action, const QList<BulkAction::Key> &services,
                                  BulkConfirmation::Confirmed confirmed);
