#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;

// Through which stored server the server being added is reached: "Direct" first, then the stored servers
// by address.
class JumpHostChoice : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JumpHostChoice)

public:
    explicit JumpHostChoice(QWidget *parent);

    // The stored servers to choose among; a chosen one that is still stored stays chosen.
    void offer(const QStringList &addresses);
    // The chosen server's address; empty for "Direct".
    QString jumpHost() const;
    // Chooses the stored server `address` (offered already), or "Direct" for an empty or unknown one.
    void choose(const QString &address);
    // Back to "Direct".
    void clear();

private:
    QComboBox *m_choice;
};
