#pragma once

#include "remote/ServiceAction.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QPushButton;

// The confirmation of an action on one unit that changes more than what runs now: enabling and disabling,
// each with "and start now" / "and stop now" ticked (sent as --now), and masking, which says what masking
// does. The confirm button has the keyboard when it opens.
class UnitActionConfirmation : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnitActionConfirmation)

public:
    using Confirmed = std::function<void(ServiceAction)>;

    // `action`: Enable, Disable or Mask.
    UnitActionConfirmation(ServiceAction action, const QString &serviceName, Confirmed confirmed);

    QPushButton *confirmButton() const { return m_confirm; }

    // Whether the action asks first: the others run as soon as they are chosen.
    static bool asksFirst(ServiceAction action);

private:
    const ServiceAction m_action;
    QCheckBox *m_now = nullptr;
    QPushButton *m_confirm;
};

// Runs `run` with the action at once, or once the operator confirmed it over the screen that holds
// `context` (with --now where the box stayed ticked).
void confirmUnitAction(QWidget *context, ServiceAction action, const QString &serviceName,
                       UnitActionConfirmation::Confirmed run);
