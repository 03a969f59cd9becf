#pragma once

#include <QWidget>

class ChangeHistory;
class QTableWidget;
struct ServiceChange;

// What the watch has seen change, newest first: when, on which server, which service, and from which
// state to which, and whether it came while muted; new changes come in at the top while it is open.
class ChangeHistoryDialog : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChangeHistoryDialog)

public:
    explicit ChangeHistoryDialog(ChangeHistory &history);

    // Opens the history over the screen that holds `context`.
    static void open(QWidget *context, ChangeHistory &history);

private:
    void prepend(const ServiceChange &change, bool muted);

    QTableWidget *m_table;
};
