#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class ServiceListFilter;

// The home screen's filters under the summary line: the search (part of an address or a service name,
// applied as it is typed), "Problems only", "Boot drift" (services running that do not start at boot, and
// services started at boot that are down), and "Select all shown". While anything is filtered, a line
// under them says how much is hidden, with "Show all", which clears every filter.
class FleetFilterBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetFilterBar)

public:
    explicit FleetFilterBar(ServiceListFilter *filter, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    // Takes the keyboard into the search, its text selected, so that typing replaces it.
    void focusSearch();

signals:
    void selectAllShownRequested();

private:
    void showHidden();

    ServiceListFilter *m_filter;
    QLineEdit *m_search;
    QPushButton *m_problemsOnly;
    QPushButton *m_bootDrift;
    QWidget *m_hiddenLine;
    QLabel *m_hiddenCount;
};
