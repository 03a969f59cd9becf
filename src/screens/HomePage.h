#pragma once

#include <QWidget>
#include <memory>

class DataBase;
class FleetWatch;
class IconButton;
class MenuKey;
class ServiceListModel;
class ServiceListTitle;

// The home screen: header bar with the refresh button, the column labels, the service list, an
// empty strip, and the circular menu that leads to the forms and the wipe. Every home screen surveys
// the servers anew into a list model of its own. Beside refresh, the watch: on, changes on the servers
// show by themselves; and the history of what it saw.
class HomePage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePage)

public:
    HomePage(DataBase &store, FleetWatch &fleet, std::shared_ptr<MenuKey> menuKey, QWidget *parent = nullptr);

    const std::shared_ptr<MenuKey> &menuKey() const { return m_menuKey; }
    ServiceListModel *serviceListModel() const { return m_serviceListModel; }
    ServiceListTitle *serviceList() const { return m_serviceList; }

protected:
    // A tap on the body that no control takes closes this screen's menu.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void openWipeDialog();
    void showWatch(bool on);

    DataBase &m_store;
    std::shared_ptr<MenuKey> m_menuKey;
    ServiceListModel *m_serviceListModel;
    ServiceListTitle *m_serviceList;
    IconButton *m_watchButton;
};
