#pragma once

#include "remote/ServiceAction.h"

#include <QWidget>

class BulkAction;
class QLabel;
class QProgressBar;
class QPushButton;
class ServiceListFilter;
class ServiceSelection;

// The home screen's bottom strip while services are chosen or an action on many runs: how many are
// chosen (and how many of them the filters hide), Start, Stop and Restart, and below them Enable, Disable,
// Reset failed and Reload (the boot state alone for the first two), each after a confirmation, "Add to
// group…" for the servers of the chosen services, and "Clear"; while an action runs, one bar of its progress
// and "Cancel", which starts no further service; in batches, which batch works and on which servers. At the
// end the results open, once the home screen is on top.
class SelectionBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectionBar)

public:
    SelectionBar(ServiceSelection *selection, ServiceListFilter *filter, BulkAction *bulk, QWidget *parent = nullptr);

    // Asks to confirm the action on the chosen services, then runs it.
    void confirmAndRun(ServiceAction action);

signals:
    // "Add to group…": the servers of the chosen services, in list order.
    void addToGroupRequested(const QStringList &servers);

private:
    void showSelection();
    void showProgress();
    void openResultsWhenOnTop();

    ServiceSelection *m_selection;
    ServiceListFilter *m_filter;
    BulkAction *m_bulk;
    QLabel *m_count;
    QList<QPushButton *> m_actions;
    QWidget *m_running;
    QProgressBar *m_progress;
    // In batches: the batch under way and its servers.
    QLabel *m_batch;
    bool m_resultsWaiting = false;
    // Set while the results wait for the home screen to be on top again.
    QMetaObject::Connection m_waitForTop;
};
