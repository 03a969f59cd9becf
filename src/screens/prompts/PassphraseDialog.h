#pragma once

#include "remote/PassphraseRequest.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the passphrase of a locked private key file: the file's path, its key's type and fingerprint
// (as `ssh-keygen -lf` prints them, to tell the key from others), a masked field, OK and Cancel. What is
// typed is tried on the key on OK or Enter, when the request can try it; a wrong one is asked again in the
// same dialog, which says so, until the tries are used up. The answer goes out once: the passphrase that
// unlocked the key (or was typed, when nothing tries it); none on Cancel, a tap outside or Escape, when the
// tries are used up, or when the dialog goes unanswered.
class PassphraseDialog : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PassphraseDialog)

public:
    using Answered = std::function<void(std::optional<QString> passphrase)>;

    PassphraseDialog(const PassphraseRequest &request, Answered answered);
    ~PassphraseDialog() override;

private:
    void answer(std::optional<QString> passphrase);
    QCoro::Task<> tryTyped(QString passphrase);

    Answered m_answered;
    const std::function<QCoro::Task<PassphraseTry>(QString)> m_tryPassphrase;
    QLineEdit *m_passphraseEdit;
    QPushButton *m_okButton;
    QLabel *m_triedWrongLabel;
    bool m_trying = false;
};
