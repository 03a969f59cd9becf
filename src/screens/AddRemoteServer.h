#pragma once

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;
class QAction;
class QLineEdit;

class DataBase;

// The form on which the operator registers a server: user name, password, address and SSH port.
// It checks only that the fields are filled; the server itself is not contacted.
class AddRemoteServer : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddRemoteServer)

public:
    explicit AddRemoteServer(DataBase &store, QWidget *parent = nullptr);

    QCoro::Task<> createButtonPressed();
    void clearEntry();
    bool isPasswordHidden() const { return m_hidden; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    DataBase &m_store;
    void _toggleObscured();
    void showVisibility();
    void setUpEyeButton();
    QLineEdit *addField(const QString &label, const QString &objectName, QString *heldValue);

    // What the fields held at their last edit; these are what "Add server" checks and stores.
    QString m_userName;
    QString m_password;
    QString m_address;
    QString m_port;
    bool m_hidden = true;

    QWidget *m_column;
    QLineEdit *m_userNameField;
    QLineEdit *m_passwordField;
    QLineEdit *m_addressField;
    QLineEdit *m_portField;
    QAction *m_visibility;
    QAbstractButton *m_addServerButton;
};
