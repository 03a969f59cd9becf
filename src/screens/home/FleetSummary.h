#pragma once

#include "fleet/FleetCounts.h"

#include <QWidget>
#include <array>

class QPushButton;
class ServiceListFilter;
class ServiceListModel;

// The summary line under the home screen's header: servers online and offline, services running,
// stopped, failed and other (and, when there are any, failed units nobody watches and services running
// but disabled), counted anew with every answer. Each figure is a button that shows only
// what it counts; pressed again, or when another is pressed, it lets go.
class FleetSummary : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FleetSummary)

public:
    FleetSummary(ServiceListModel *model, ServiceListFilter *filter, QWidget *parent = nullptr);

    QPushButton *button(FleetFigure figure) const { return m_buttons.at(size_t(figure)); }

private:
    void recount();
    // Checks the button of the figure the filter shows, as after "Show all".
    void showFilter();

    ServiceListModel *m_model;
    ServiceListFilter *m_filter;
    std::array<QPushButton *, FleetCounts::kFigures.size()> m_buttons{};
    std::optional<FleetCounts> m_counts;
};
