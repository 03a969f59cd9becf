#pragma once

#include "store/ServerRecord.h"

#include <QWidget>

class QButtonGroup;
class QLineEdit;

// How a server being added logs in: with its password, with the SSH agent's keys, or with a private key
// file, whose path is typed or picked in a file chooser that opens in ~/.ssh. The key file's field and
// its chooser show only while a key file is chosen.
class LoginChoice : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginChoice)

public:
    explicit LoginChoice(QWidget *parent);

    LoginMethod::Kind kind() const { return m_kind; }
    // The key file's path as last typed or picked; a leading "~/" stands for the home folder.
    QString keyFile() const;
    QLineEdit *keyFileField() const { return m_keyFileField; }
    // Shows a stored server's login: its kind chosen, its key file's path in the field.
    void showLogin(const LoginMethod &login);
    // Empties the key file's path; the choice of login stays.
    void clear();

signals:
    void kindChanged(LoginMethod::Kind kind);

private:
    void choose(LoginMethod::Kind kind);
    void openChooser();

    LoginMethod::Kind m_kind = LoginMethod::Kind::Password;
    // What the key file's field held at its last edit, or the file last picked.
    QString m_keyFile;
    QButtonGroup *m_kinds = nullptr;
    QWidget *m_keyFileBox = nullptr;
    QLineEdit *m_keyFileField = nullptr;
};
