#include "screens/prompts/HostKeyReview.h"

#include "remote/KnownHosts.h"
#include "screens/ScreenTask.h"
#include "ui/DialogRoute.h"
#include "ui/DialogText.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QString HostKeyReview::consoleCommand(const QString &keyType) {
    QString file = QStringLiteral("ssh_host_ed25519_key.pub");
    if (keyType == QLatin1String("ssh-rsa"))
        file = QStringLiteral("ssh_host_rsa_key.pub");
    else if (keyType.startsWith(QLatin1String("ecdsa-")))
        file = QStringLiteral("ssh_host_ecdsa_key.pub");
    return QStringLiteral("ssh-keygen -lf /etc/ssh/") + file;
}

HostKeyReview::HostKeyReview(HostKeyChange change, Trusted trusted)
    : m_change(std::move(change))
    , m_trusted(std::move(trusted))
    , m_addressEdit(new QLineEdit(this))
    , m_trustButton(new QPushButton(tr("Trust new key"), this)) {
    setObjectName(QStringLiteral("hostKeyReview"));
    const QString host = KnownHosts::hostPattern(m_change.address, m_change.port);
    auto *title = DialogText::label(tr("The host key of %1 has changed").arg(host), "hostKeyTitleLabel", this);
    title->setStyleSheet(Style::alarmTitleSheet());
    auto *warningText = DialogText::label(
        tr("A changed key can mean an attack: someone in the middle, between you and the server, who "
           "would read the password Velkora sends next. Trust the new key only if the server was "
           "reinstalled or given new keys, and only once the new fingerprint below matches the one the "
           "server itself prints on its console (not over this network):"),
        "hostKeyWarningLabel", this);
    auto *command = DialogText::label(consoleCommand(m_change.offeredKeyType), "consoleCommandLabel", this,
                                      DialogText::Pitch::Fixed);

    const QString none = tr("(no line names this host)");
    QString keyType = m_change.offeredKeyType;
    if (!m_change.recordedKeyType.isEmpty() && m_change.recordedKeyType != m_change.offeredKeyType)
        keyType = tr("%1 (recorded: %2)").arg(m_change.offeredKeyType, m_change.recordedKeyType);
    auto *facts = new QFormLayout;
    facts->setRowWrapPolicy(QFormLayout::WrapAllRows); // a fingerprint needs the card's whole width
    facts->addRow(DialogText::factName(tr("Server"), this),
                  DialogText::label(tr("%1, port %2").arg(m_change.address).arg(m_change.port), "hostLabel", this));
    facts->addRow(DialogText::factName(tr("Key type"), this), DialogText::label(keyType, "keyTypeLabel", this));
    facts->addRow(DialogText::factName(tr("Recorded key"), this),
                  DialogText::label(m_change.recordedFingerprint.isEmpty() ? none : m_change.recordedFingerprint,
                                    "recordedFingerprintLabel", this, DialogText::Pitch::Fixed));
    facts->addRow(
        DialogText::factName(tr("New key"), this),
        DialogText::label(m_change.offeredFingerprint, "offeredFingerprintLabel", this, DialogText::Pitch::Fixed));
    facts->addRow(DialogText::factName(tr("Recorded in"), this),
                  DialogText::label(QDir::toNativeSeparators(m_change.knownHostsPath), "knownHostsPathLabel", this));

    auto *prompt = DialogText::label(tr("To trust the new key, type the server's address, %1:").arg(m_change.address),
                                     "addressPromptLabel", this);
    m_addressEdit->setObjectName(QStringLiteral("addressConfirmEdit"));
    m_addressEdit->setAccessibleName(tr("The server's address, typed to confirm"));
    m_trustButton->setObjectName(QStringLiteral("trustKeyButton"));
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton *button : {m_trustButton, cancelButton})
        button->setFlat(true);
    connect(m_trustButton, &QPushButton::clicked, this, [this] { confirm(); });
    connect(m_addressEdit, &QLineEdit::returnPressed, this, [this] { confirm(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_trustButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(warningText);
    layout->addWidget(command);
    layout->addLayout(facts);
    layout->addWidget(prompt);
    layout->addWidget(m_addressEdit);
    layout->addLayout(buttons);
    // The card is as wide as a dialog card gets; its height must fit every wrapped line at that width.
    ensurePolished();
    setFixedWidth(DialogRoute::kContentWidth);
    setMinimumHeight(heightForWidth(DialogRoute::kContentWidth));
}

QCoro::Task<> HostKeyReview::confirm() {
    if (SubmitLock::isHeld(m_trustButton))
        co_return;
    if (m_addressEdit->text().trimmed().compare(m_change.address, Qt::CaseInsensitive) != 0) {
        warning(tr("That is not %1; the new key was not trusted.").arg(m_change.address), this);
        co_return;
    }
    SubmitLock lock(m_trustButton);
    // A failure keeps the review open, and the operator learns why.
    auto trusting = forScreen(this, trust(m_change, m_trusted));
    if (co_await std::move(trusting))
        DialogRoute::closeFor(this);
}

QCoro::Task<> HostKeyReview::trust(HostKeyChange change, Trusted trusted) {
    co_await KnownHosts::trustOfferedKey(change);
    // Once the file is written the server is surveyed again, even should the review be gone by then.
    if (trusted)
        trusted(change.address);
}

void openHostKeyReview(QWidget *context, HostKeyChange change, HostKeyReview::Trusted trusted) {
    if (Navigator *navigator = Navigator::of(context))
        navigator->pushDialog(QStringLiteral("host key review"),
                              new HostKeyReview(std::move(change), std::move(trusted)));
}
