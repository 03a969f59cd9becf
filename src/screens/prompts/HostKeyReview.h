#pragma once

#include "remote/HostKeyChange.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

// The review of a server's changed host key: where it is, both keys' fingerprints, the file that
// holds the recorded one, and why a changed key is a warning sign. The key offered at the refused
// connection is trusted only once the operator has typed the server's address and confirmed; then
// the host's line in our known_hosts is replaced, the review closes, and `trusted` runs. "Cancel", a
// tap outside or Escape change nothing.
class HostKeyReview : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostKeyReview)

public:
    using Trusted = std::function<void(const QString &address)>;

    HostKeyReview(HostKeyChange change, Trusted trusted);

    // The command that prints the server's own fingerprint of a key of this type, run on its console.
    static QString consoleCommand(const QString &keyType);

private:
    QCoro::Task<> confirm();
    static QCoro::Task<> trust(HostKeyChange change, Trusted trusted);

    const HostKeyChange m_change;
    const Trusted m_trusted;
    QLineEdit *m_addressEdit;
    QPushButton *m_trustButton;
};

// Shows the review over the screen that holds `context`.
void openHostKeyReview(QWidget *context, HostKeyChange change, HostKeyReview::Trusted trusted);
