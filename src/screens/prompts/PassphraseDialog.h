#pragma once

#include "remote/PassphraseRequest.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

// Asks for the passphrase of a locked private key file: the file's path, its key's type and fingerprint
// (as `ssh-keygen -lf` prints them, to tell the key from others), a masked field, OK and Cancel. The answer
// goes out once: what was typed on OK or Enter; none on Cancel, a tap outside or Escape, or when the
// dialog goes unanswered.
class PassphraseDialog : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PassphraseDialog)

public:
    using Answered = std::function<void(std::optional<QString> passphrase)>;

    PassphraseDialog(const PassphraseRequest &request, Answered answered);
    ~PassphraseDialog() override;

private:
    void answer(std::optional<QString> passphrase);

    Answered m_answered;
    QLineEdit *m_passphraseEdit;
    QPushButton *m_okButton;
};
