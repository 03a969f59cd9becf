#pragma once

#include <QWidget>
#include <functional>

class BulkAction;
class DialogRoute;

// The end of an action on many services: per server, each service's verdict or why it failed, the
// servers with a failure first; in batches, the batch that stopped the run and what was never touched;
// "Retry failed" runs the action again, at the same pace or in batches alike, on the services that failed
// or were never started.
class BulkResults : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BulkResults)

public:
    BulkResults(const BulkAction &run, std::function<void()> retry);
};

// Opens the results over the screen that holds `context`; returns its route, or null when that screen is
// not shown by a navigator.
DialogRoute *openBulkResults(QWidget *context, const BulkAction &run, std::function<void()> retry);
