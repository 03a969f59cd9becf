#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ServiceListFilter;

// The home screen's filters under the summary line: the search (part of an address or a service name,
// applied as it is typed), "Problems only", "Boot drift" (services running that do not start at boot, and
// services started at boot that are down), and "Select all shown"; once servers are in groups, the group to
// show and "Group by". While anything is filtered, a line
// under them says how much is hidden, with "Show all", which clears every filter.
class FleetFilterBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetFilterBar)

public:
    explicit FleetFilterBar(ServiceListFilter *filter, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    // Takes the keyboard into the search, its text selected, so that typing replaces it.
    void focusSearch();
    // The groups to choose from; with none, the group choices are not shown.
    void offerGroups(const QStringList &groups);

    QComboBox *groupByCombo() const { return m_groupBy; }
    QComboBox *groupFilterCombo() const { return m_groupFilter; }

signals:
    void selectAllShownRequested();
    // "Group by: group" was chosen, or "Group by: none".
    void groupByChanged(bool byGroup);

private:
    void showHidden();

    ServiceListFilter *m_filter;
    QLineEdit *m_search;
    QPushButton *m_problemsOnly;
    QPushButton *m_bootDrift;
    QComboBox *m_groupFilter;
    QComboBox *m_groupBy;
    QWidget *m_hiddenLine;
    QLabel *m_hiddenCount;
};
