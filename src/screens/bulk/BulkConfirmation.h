#pragma once

#include "fleet/BulkAction.h"

#include <QWidget>
#include <functional>

class DialogRoute;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The confirmation of an action on many services: every server and service it will touch, in a list
// that scrolls, the pace (all at once, or one server at a time stopping at the first failure) or batches
// of servers with their options, and a button that names the action and the count ("Restart 40"), which
// has the keyboard when it opens.
class BulkConfirmation : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BulkConfirmation)

public:
    // The pace, or the batches' options when the run goes in batches.
    using Confirmed = std::function<void(BulkAction::Pace, std::optional<RollingOptions>)>;

    BulkConfirmation(ServiceAction action, const QList<BulkAction::Key> &services, Confirmed confirmed);

    QPushButton *confirmButton() const { return m_confirm; }

private:
    // The batches' options as the fields give them.
    RollingOptions batching() const;
    // The plan those options make of the services, in a line; the fields that do not apply disabled.
    void showBatching();

    const ServiceAction m_action;
    const QList<BulkAction::Key> m_services;
    QRadioButton *m_allAtOnce;
    QRadioButton *m_oneAtATime;
    QCheckBox *m_inBatches;
    QWidget *m_batchOptions;
    QSpinBox *m_batchSize;
    QComboBox *m_sizeIn;
    QSpinBox *m_pause;
    QCheckBox *m_waitActive;
    QSpinBox *m_stillActiveAfter;
    QSpinBox *m_failuresBorne;
    QLabel *m_plan;
    QPushButton *m_confirm;
};

// Opens the confirmation over the screen that holds `context`; `confirmed` runs once it is confirmed and
// closed. Returns its route, or null when that screen is not shown by a navigator.
DialogRoute *openBulkConfirmation(QWidget *context, ServiceAction action, const QList<BulkAction::Key> &services,
                                  BulkConfirmation::Confirmed confirmed);
