#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

class BulkAction;
class DataBase;
class FleetFilterBar;
class FleetWatch;
class IconButton;
class MenuKey;
class ServiceListFilter;
class ServiceListGroups;
class ServiceListModel;
class ServiceListTitle;
class ServiceSelection;

// The home screen: header bar with the refresh button, the watch (on, changes on the servers show by
// themselves) and the history of what it saw; the summary line and the filters (once there is a list), the
// column labels, the service list, a strip that is empty unless services are chosen for an action on many,
// and the circular menu that leads to the forms and the wipe. Every home screen surveys the servers anew
// into a list model of its own. Ctrl+F goes to the search; Escape clears the search while in it, else the
// selection, else the search. The menu's "Export…" writes the services the list shows to a file.
class HomePage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePage)

public:
    HomePage(DataBase &store, FleetWatch &fleet, std::shared_ptr<MenuKey> menuKey, QWidget *parent = nullptr);

    const std::shared_ptr<MenuKey> &menuKey() const { return m_menuKey; }
    ServiceListModel *serviceListModel() const { return m_serviceListModel; }
    ServiceListFilter *serviceListFilter() const { return m_filter; }
    // The list by group; none until it was first chosen.
    ServiceListGroups *serviceListGroups() const { return m_groups; }
    ServiceSelection *selection() const { return m_selection; }
    BulkAction *bulkAction() const { return m_bulk; }
    ServiceListTitle *serviceList() const { return m_serviceList; }

protected:
    // A tap on the body that no control takes closes this screen's menu.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void openWipeDialog();
    // Asks where to write what the list shows now, as CSV or JSON, and writes it there.
    void openExportDialog();
    QCoro::Task<> exportTo(QString path);
    void showWatch(bool on);
    void escape();

    DataBase &m_store;
    std::shared_ptr<MenuKey> m_menuKey;
    ServiceListModel *m_serviceListModel;
    ServiceListFilter *m_filter;
    // The list by group, which the list shows in place of the filter once "Group by: group" is chosen.
    ServiceListGroups *m_groups = nullptr;
    ServiceSelection *m_selection;
    BulkAction *m_bulk;
    FleetFilterBar *m_filterBar = nullptr;
    ServiceListTitle *m_serviceList = nullptr;
    IconButton *m_watchButton;
};
