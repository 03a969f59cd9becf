#include "screens/servers/LoginChoice.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

LoginChoice::LoginChoice(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("loginChoice"));
    auto *caption = new QLabel(tr("Log in with"), this);
    caption->setAlignment(Qt::AlignCenter);
    auto *kinds = m_kinds = new QButtonGroup(this);
    auto *row = new QHBoxLayout;
    row->addStretch();
    const struct {
        LoginMethod::Kind kind;
        QString text;
        const char *objectName;
    } choices[] = {
        {LoginMethod::Kind::Password, tr("password"), "passwordLoginRadioButton"},
        {LoginMethod::Kind::Agent, tr("SSH agent"), "agentLoginRadioButton"},
        {LoginMethod::Kind::KeyFile, tr("key file"), "keyFileLoginRadioButton"},
    };
    for (const auto &choice : choices) {
        auto *button = new QRadioButton(choice.text, this);
        button->setObjectName(QLatin1String(choice.objectName));
        button->setAccessibleName(tr("Log in with %1").arg(choice.text));
        button->setChecked(choice.kind == m_kind);
        kinds->addButton(button, int(choice.kind));
        row->addWidget(button);
    }
    row->addStretch();
    connect(kinds, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            choose(LoginMethod::Kind(id));
    });

    // Made after the choice, so that Tab reaches them after it.
    m_keyFileBox = new QWidget(this);
    m_keyFileField = new QLineEdit(m_keyFileBox);
    auto *keyCaption = new QLabel(tr("Private key file"), m_keyFileBox);
    keyCaption->setAlignment(Qt::AlignCenter);
    keyCaption->setBuddy(m_keyFileField);
    m_keyFileField->setObjectName(QStringLiteral("keyFileEdit"));
    m_keyFileField->setAccessibleName(tr("Private key file"));
    m_keyFileField->setAlignment(Qt::AlignCenter);
    m_keyFileField->setPlaceholderText(tr("~/.ssh/id_ed25519"));
    connect(m_keyFileField, &QLineEdit::textEdited, this, [this](const QString &text) { m_keyFile = text; });
    auto *chooseButton = new QPushButton(tr("Choose…"), m_keyFileBox);
    chooseButton->setObjectName(QStringLiteral("chooseKeyFileButton"));
    chooseButton->setAccessibleName(tr("Choose the private key file"));
    connect(chooseButton, &QPushButton::clicked, this, &LoginChoice::openChooser);
    auto *keyRow = new QHBoxLayout;
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->addWidget(m_keyFileField, 1);
    keyRow->addWidget(chooseButton);
    auto *keyLayout = new QVBoxLayout(m_keyFileBox);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(6);
    keyLayout->addWidget(keyCaption);
    keyLayout->addLayout(keyRow);
    m_keyFileBox->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(caption);
    layout->addLayout(row);
    layout->addWidget(m_keyFileBox);
}

QString LoginChoice::keyFile() const {
    if (m_keyFile.startsWith(QLatin1String("~/")))
        return QDir::homePath() + m_keyFile.mid(1);
    return m_keyFile;
}

void LoginChoice::showLogin(const LoginMethod &login) {
    m_kinds->button(int(login.kind))->setChecked(true); // chooses it, as a click does
    m_keyFile = login.keyFile;
    m_keyFileField->setText(login.keyFile);
}

void LoginChoice::clear() {
    m_keyFile.clear();
    m_keyFileField->clear();
}

void LoginChoice::choose(LoginMethod::Kind kind) {
    m_kind = kind;
    m_keyFileBox->setVisible(kind == LoginMethod::Kind::KeyFile);
    emit kindChanged(kind);
}

void LoginChoice::openChooser() {
    // Opened without exec(): the window goes on running while the operator looks for the file.
    auto *chooser =
        new QFileDialog(this, tr("Choose the private key file"), QDir::homePath() + QStringLiteral("/.ssh"));
    chooser->setObjectName(QStringLiteral("keyFileDialog"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &path) {
        m_keyFile = path;
        m_keyFileField->setText(path);
    });
    chooser->open();
}
