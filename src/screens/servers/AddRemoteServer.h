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

// The form on which the operator registers a server: user name, how it logs in, password, address, an
// optional display name and groups (comma separated) and SSH port. It checks that the fields are filled, and that a key
// file is a private key; the server itself is not contacted. With a key login the password is sudo's, and may be left
// empty. Opened to edit a stored server, it shows that server's data and changes it in its place.
class AddRemoteServer : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddRemoteServer)

public:
    explicit AddRemoteServer(DataBase &store, QWidget *parent = nullptr);

    QCoro::Task<> createButtonPressed();
    // Fills the form with the stored server's address, port, user and login, the password left empty
    // (left so, the stored one stays), and "Add server" becomes "Save server", which changes that server
    // in its place (a new address is asked to be confirmed first) and then opens a new home screen.
    QCoro::Task<> editServer(QString address);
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
    // Saves the edited server, once a new address is confirmed.
    void saveEdited(const LoginMethod &login);
    QCoro::Task<> storeEdited(ServerRecord edited);

    // What the fields held at their last edit; these are what "Add server" checks and stores.
    QString m_userName;
    QString m_password;
    QString m_address;
    QString m_port;
    QString m_name;
    QString m_groups;
    bool m_hidden = true;
    // The stored address of the server being edited; none while adding.
    std::optional<QString> m_edited;

    QWidget *m_column;
    QLineEdit *m_userNameField;
    LoginChoice *m_loginChoice;
    QLineEdit *m_passwordField;
    QLineEdit *m_addressField;
    QLineEdit *m_nameField;
    QLineEdit *m_groupsField;
    QLineEdit *m_portField;
    JumpHostChoice *m_jumpHostChoice;
    QAction *m_visibility;
    QAbstractButton *m_addServerButton;
};
