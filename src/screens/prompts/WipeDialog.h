#pragma once

#include <QCoroTask>

#include <QObject>
#include <QString>
#include <QWidget>

// The text of the wipe dialog's field, kept for the whole run: the field shows it again the next
// time the dialog opens, until "delete" empties it.
class WipeInputController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WipeInputController)

public:
    static WipeInputController &inputController();
    QString text() const { return m_text; }
    void setText(const QString &text);

signals:
    void textChanged(const QString &text);

private:
    WipeInputController() = default;
    QString m_text;
};

class DataBase;

// Asks for the confirmation word before every stored server, snapshot and password is removed.
class WipeDialog : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WipeDialog)

public:
    static inline const QString kConfirmationWord = QStringLiteral("UNPABBizwg");

    // `home` is the home screen over which the dialog opens; it is where the wipe leads from.
    WipeDialog(QWidget *home, DataBase &store);
};

// "delete" pressed: wipes and opens a new home screen when the field holds the word exactly,
// else shows a warning on `context`; the field is emptied either way.
QCoro::Task<> checkAndDeleteData(QWidget *context, DataBase &store);
