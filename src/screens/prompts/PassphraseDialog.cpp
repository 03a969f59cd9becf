#include "screens/prompts/PassphraseDialog.h"

#include "ui/DialogRoute.h"
#include "ui/DialogText.h"
#include "ui/Style.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

PassphraseDialog::PassphraseDialog(const PassphraseRequest &request, Answered answered)
    : m_answered(std::move(answered))
    , m_tryPassphrase(request.tryPassphrase)
    , m_passphraseEdit(new QLineEdit(this))
    , m_okButton(new QPushButton(tr("OK"), this))
    , m_triedWrongLabel(DialogText::label({}, "triedPassphraseWrongLabel", this)) {
    setObjectName(QStringLiteral("passphraseDialog"));
    auto *title = DialogText::label(tr("The key file is locked"), "passphraseTitleLabel", this);
    title->setStyleSheet(Style::dialogTitleSheet());
    auto *explanation = DialogText::label(
        tr("Its passphrase unlocks the key for the servers that log in with it. The keyring keeps the passphrase "
           "once it has unlocked the key; Cancel leaves those servers offline."),
        "passphraseExplanationLabel", this);
    auto *facts = new QFormLayout;
    facts->setRowWrapPolicy(QFormLayout::WrapAllRows); // a path and a fingerprint need the card's whole width
    facts->addRow(DialogText::factName(tr("Key file"), this),
                  DialogText::label(QDir::toNativeSeparators(request.keyFile), "keyFileLabel", this));
    facts->addRow(DialogText::factName(tr("Key"), this),
                  DialogText::label(request.keyType + u' ' + request.fingerprint, "fingerprintLabel", this,
                                    DialogText::Pitch::Fixed));

    m_passphraseEdit->setObjectName(QStringLiteral("passphraseEdit"));
    m_passphraseEdit->setAccessibleName(tr("Passphrase of %1").arg(request.keyFile));
    m_passphraseEdit->setEchoMode(QLineEdit::Password);
    m_passphraseEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_passphraseEdit->setStyleSheet(Style::passwordFieldSheet());
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setEnabled(false); // an empty passphrase locks no key: Cancel is the way to give none
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton *button : {m_okButton, cancelButton})
        button->setFlat(true);
    connect(m_passphraseEdit, &QLineEdit::textChanged, m_okButton,
            [this](const QString &text) { m_okButton->setEnabled(!text.isEmpty() && !m_trying); });
    const auto give = [this] {
        if (m_passphraseEdit->text().isEmpty() || m_trying)
            return;
        if (m_tryPassphrase)
            tryTyped(m_passphraseEdit->text());
        else
            answer(m_passphraseEdit->text());
    };
    connect(m_okButton, &QPushButton::clicked, this, give);
    connect(m_passphraseEdit, &QLineEdit::returnPressed, this, give);
    connect(cancelButton, &QPushButton::clicked, this, [this] { answer(std::nullopt); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addLayout(facts);
    if (request.keptOneWasWrong) {
        auto *wrong = DialogText::label(tr("The passphrase the keyring keeps for this file did not unlock it."),
                                        "keptPassphraseWrongLabel", this);
        Style::colorText(wrong, Style::alarmTextColor);
        layout->addWidget(wrong);
    }
    Style::colorText(m_triedWrongLabel, Style::alarmTextColor);
    m_triedWrongLabel->hide();
    layout->addWidget(m_triedWrongLabel);
    layout->addWidget(DialogText::factName(tr("Passphrase"), this));
    layout->addWidget(m_passphraseEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
}

PassphraseDialog::~PassphraseDialog() {
    // Closed without an answer: a tap outside, Escape, or its screen gone.
    if (m_answered)
        m_answered(std::nullopt);
}

void PassphraseDialog::answer(std::optional<QString> passphrase) {
    if (!m_answered)
        return;
    std::exchange(m_answered, {})(std::move(passphrase));
    m_passphraseEdit->clear();
    DialogRoute::closeFor(this);
}

QCoro::Task<> PassphraseDialog::tryTyped(QString passphrase) {
    // The key is unlocked off the user-interface thread: the dialog waits, and may be closed meanwhile.
    m_trying = true;
    m_passphraseEdit->setEnabled(false);
    m_okButton->setEnabled(false);
    const QPointer<PassphraseDialog> self(this);
    QCoro::Task<PassphraseTry> trying = m_tryPassphrase(passphrase);
    const PassphraseTry tried = co_await std::move(trying);
    if (!self)
        co_return;
    m_trying = false;
    if (tried.unlocked || tried.triesLeft == 0) {
        answer(tried.unlocked ? std::optional(std::move(passphrase)) : std::nullopt);
        co_return;
    }
    m_triedWrongLabel->setText(
        tr("That passphrase did not unlock the key. Tries left: %1.").arg(QString::number(tried.triesLeft)));
    m_triedWrongLabel->show();
    m_passphraseEdit->clear();
    m_passphraseEdit->setEnabled(true);
    m_passphraseEdit->setFocus(Qt::OtherFocusReason);
}
