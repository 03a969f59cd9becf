#pragma once

#include <QWidget>
#include <memory>

class DataBase;
class MenuKey;
class ServiceListTitle;

// The home screen: header bar with the refresh button, the column labels, the service list, an
// empty strip, and the circular menu that leads to the forms and the wipe.
class HomePage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePage)

public:
    HomePage(DataBase &store, std::shared_ptr<MenuKey> menuKey, QWidget *parent = nullptr);

    const std::shared_ptr<MenuKey> &menuKey() const { return m_menuKey; }
    ServiceListTitle *serviceList() const { return m_serviceList; }

protected:
    // A tap on the body that no control takes closes this screen's menu.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void openWipeDialog();

    DataBase &m_store;
    std::shared_ptr<MenuKey> m_menuKey;
    ServiceListTitle *m_serviceList;
};
