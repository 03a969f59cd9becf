#pragma once

#include "store/ServerRecord.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QAction;
class QLineEdit;

class DataBase;
class JumpHostChoice;
class LoginChoice;

// The form on which the operator registers a server: user name, how it logs in, password, address and
// SSH port. It checks that the fields are filled, and that a key file is a private key; the server itself
// is not contacted. With a key login the password is sudo's, and may be left empty.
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
    void enterPressedIn(QLineEdit *field);
    void showPasswordRole();
    // Why the form cannot be stored as it is filled, or nothing.
    std::optional<QString> missingInput() const;
    // The login to store; a key file is read first, off the user-interface thread, and nothing is given
    // (the red bar says why) when it is no private key that can be read.
    QCoro::Task<std::optional<LoginMethod>> loginToStore();

    // What the fields held at their last edit; these are what "Add server" checks and stores.
    QString m_userName;
    QString m_password;
    QString m_address;
    QString m_port;
    bool m_hidden = true;

    QWidget *m_column;
    QLineEdit *m_userNameField;
    LoginChoice *m_loginChoice;
    QLineEdit *m_passwordField;
    QLineEdit *m_addressField;
    QLineEdit *m_portField;
    JumpHostChoice *m_jumpHostChoice;
    QAction *m_visibility;
    QAbstractButton *m_addServerButton;
};
