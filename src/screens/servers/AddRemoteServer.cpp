#include "screens/servers/AddRemoteServer.h"

#include "remote/PrivateKeyFile.h"
#include "screens/ScreenTask.h"
#include "screens/servers/JumpHostChoice.h"
#include "screens/servers/LoginChoice.h"
#include "store/DataBase.h"
#include "store/InputRules.h"
#include "ui/BigButton.h"
#include "ui/CautionLine.h"
#include "ui/HeaderBar.h"
#include "ui/HomeButton.h"
#include "ui/MaterialIcon.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"
#include "ui/ServerErrorDialog.h"
#include "ui/Style.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

namespace {

// The eye's size in logical pixels.
constexpr int kEyeSize = 24;
// Every field is as tall as the password field must be to hold the eye with a little room around it.
constexpr int kFieldHeight = kEyeSize + 4;

// A line edit draws its action icons at its style's line-edit icon size (the small icon size, 16 px, in
// Qt's own styles) and sizes their buttons to it. The password field's own style answers the eye's size
// there and is the application's style in everything else.
class EyeFieldStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        return metric == PM_LineEditIconSize ? kEyeSize : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Keeps only the decimal digits of whatever is typed or pasted, in their order.
class DigitsOnly : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override {
        QString digits;
        int digitsBeforeCursor = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (input.at(i) >= QLatin1Char('0') && input.at(i) <= QLatin1Char('9')) {
                digits.append(input.at(i));
                if (i < position)
                    ++digitsBeforeCursor;
            }
        }
        input = digits;
        position = digitsBeforeCursor;
        return Acceptable;
    }
};

} // namespace

AddRemoteServer::AddRemoteServer(DataBase &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_column(new QWidget) {
    setObjectName(QStringLiteral("addRemoteServer"));
    Style::fillBackground(this, Style::backGroundColor);

    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(40, 16, 40, 90);
    column->setSpacing(6);
    m_userNameField = addField(tr("Please enter username"), QStringLiteral("userNameEdit"), &m_userName);
    m_loginChoice = new LoginChoice(m_column);
    column->addWidget(m_loginChoice);
    connect(m_loginChoice, &LoginChoice::kindChanged, this, &AddRemoteServer::showPasswordRole);
    connect(m_loginChoice->keyFileField(), &QLineEdit::returnPressed, this,
            [this] { enterPressedIn(m_loginChoice->keyFileField()); });
    m_passwordField = addField(tr("Please enter password"), QStringLiteral("passwordEdit"), &m_password);
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_passwordField->setStyleSheet(Style::passwordFieldSheet());
    auto *fieldStyle = new EyeFieldStyle(QApplication::style()->name());
    fieldStyle->setParent(m_passwordField);
    m_passwordField->setStyle(fieldStyle);
    // The eye is one of the field's own actions, so the field keeps room for it at its right end.
    m_visibility = new QAction(this);
    m_visibility->setObjectName(QStringLiteral("passwordVisibilityAction"));
    m_passwordField->addAction(m_visibility, QLineEdit::TrailingPosition);
    connect(m_visibility, &QAction::triggered, this, &AddRemoteServer::_toggleObscured);
    showVisibility();
    setUpEyeButton();
    m_addressField = addField(tr("Enter the server IP address"), QStringLiteral("addressEdit"), &m_address);
    m_portField = addField(tr("Enter the SSH Port number"), QStringLiteral("portEdit"), &m_port);
    m_portField->setValidator(new DigitsOnly(m_portField));
    m_portField->setInputMethodHints(Qt::ImhDigitsOnly);
    // Shown beside the address in the list; the address stays what Velkora connects to. Optional, so it
    // comes after the port, whose Enter still adds the server.
    m_nameField = addField(tr("Name (optional)"), QStringLiteral("nameEdit"), &m_name);
    m_nameField->setMaxLength(int(ServerRecord::kMaxNameLength));
    m_groupsField = addField(tr("Groups (optional, comma separated)"), QStringLiteral("groupsEdit"), &m_groups);
    m_jumpHostChoice = new JumpHostChoice(m_column);
    column->addWidget(m_jumpHostChoice);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *clearAll = new BigButton(tr("Clear all"), 15, Qt::AlignBottom | Qt::AlignRight, [this] { clearEntry(); });
    clearAll->button()->setObjectName(QStringLiteral("clearAllButton"));
    auto *addServer =
        new BigButton(tr("Add server"), 15, Qt::AlignBottom | Qt::AlignRight, [this] { createButtonPressed(); });
    addServer->button()->setObjectName(QStringLiteral("addServerButton"));
    m_addServerButton = addServer->button();
    buttons->addWidget(clearAll);
    buttons->addWidget(addServer);
    buttons->addStretch();
    column->addSpacing(12);
    column->addLayout(buttons);
    column->addSpacing(8);
    auto *importServers = new QPushButton(tr("Import from ~/.ssh/config or an Ansible inventory…"), m_column);
    importServers->setObjectName(QStringLiteral("importServersButton"));
    connect(importServers, &QPushButton::clicked, this, [this] {
        if (auto *navigator = Navigator::of(this))
            navigator->push(QStringLiteral("import servers"));
    });
    column->addWidget(importServers, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(new CautionLine(tr("BE SURE SSH SERVER IS RUNNING ON MACHINE INC PORT FORWARDING!"), m_column));
    column->addStretch();

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(m_column);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(Style::transparentScrollAreaSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(HeaderBar::withBackAction(tr("Server configuration"), this));
    layout->addWidget(scroll, 1);

    auto *home = new HomeButton(this);
    connect(home, &IconButton::clicked, this, [this] {
        m_addressField->clear();
        m_portField->clear();
        if (auto *navigator = Navigator::of(this))
            navigator->push(QStringLiteral("HomePage"));
    });
    setTabOrder(m_portField, m_nameField);
    setTabOrder(m_nameField, m_groupsField);
    setTabOrder(m_groupsField, m_jumpHostChoice->findChild<QWidget *>(QStringLiteral("jumpHostCombo")));
    setTabOrder(m_jumpHostChoice->findChild<QWidget *>(QStringLiteral("jumpHostCombo")), clearAll->button());
    setTabOrder(clearAll->button(), addServer->button());
    setTabOrder(addServer->button(), importServers);
}

QLineEdit *AddRemoteServer::addField(const QString &label, const QString &objectName, QString *heldValue) {
    auto *caption = new QLabel(label, m_column);
    caption->setObjectName(QString(objectName).replace(QLatin1String("Edit"), QLatin1String("Label")));
    caption->setAlignment(Qt::AlignCenter);
    auto *field = new QLineEdit(m_column);
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setAlignment(Qt::AlignCenter);
    field->setMinimumHeight(kFieldHeight);
    caption->setBuddy(field);
    // Each edit copies the whole text, exactly as typed.
    connect(field, &QLineEdit::textEdited, this, [heldValue](const QString &text) { *heldValue = text; });
    connect(field, &QLineEdit::returnPressed, this, [this, field] { enterPressedIn(field); });
    auto *column = static_cast<QVBoxLayout *>(m_column->layout());
    column->addWidget(caption);
    column->addWidget(field);
    return field;
}

void AddRemoteServer::enterPressedIn(QLineEdit *field) {
    // Enter goes on to the next field, over the choice of login, and presses "Add server" only from the
    // port or the optional fields after it: a half-filled form is not submitted (and emptied) by an early Enter.
    if (field == m_portField || field == m_nameField || field == m_groupsField) {
        createButtonPressed();
        return;
    }
    const QList<QLineEdit *> fields{m_userNameField, m_loginChoice->keyFileField(), m_passwordField, m_addressField,
                                    m_portField};
    for (qsizetype next = fields.indexOf(field) + 1; next < fields.size(); ++next) {
        if (fields.at(next)->isVisibleTo(this)) {
            fields.at(next)->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void AddRemoteServer::showPasswordRole() {
    QString caption = m_loginChoice->kind() == LoginMethod::Kind::Password
                          ? tr("Please enter password")
                          : tr("Please enter the sudo password (may be left empty)");
    if (m_edited)
        caption = m_loginChoice->kind() == LoginMethod::Kind::Password
                      ? tr("Please enter a new password (left empty, the stored one stays)")
                      : tr("Please enter a new sudo password (left empty, the stored one stays)");
    m_column->findChild<QLabel *>(QStringLiteral("passwordLabel"))->setText(caption);
    m_passwordField->setAccessibleName(caption);
}

void AddRemoteServer::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    QStringList stored;
    for (const ServerLogin &server : m_store.storedLogins().servers)
        stored.append(server.record.address);
    m_jumpHostChoice->offer(stored);
    m_userNameField->setFocus();
}

void AddRemoteServer::setUpEyeButton() {
    QToolButton *eye = nullptr;
    for (QObject *object : m_visibility->associatedObjects()) {
        if (auto *button = qobject_cast<QToolButton *>(object))
            eye = button;
    }
    if (!eye)
        return;
    // The button the field made for the eye carries its name: it is what the mouse presses.
    eye->setObjectName(QStringLiteral("passwordVisibilityButton"));
    // A press on a field's action button would give the keyboard to the field. The eye takes the
    // press itself and hands the keyboard straight back, so a look at the password never moves the
    // cursor out of the field being typed in.
    eye->setFocusPolicy(Qt::ClickFocus);
    connect(qApp, &QApplication::focusChanged, eye, [eye](QWidget *old, QWidget *now) {
        if (now != eye)
            return;
        if (old)
            old->setFocus(Qt::OtherFocusReason);
        else
            eye->clearFocus();
    });
}

void AddRemoteServer::showVisibility() {
    const QString name = m_hidden ? tr("Show password") : tr("Hide password");
    m_visibility->setIcon(MaterialIcon::icon(m_hidden ? MaterialIcon::VisibilityOff : MaterialIcon::Visibility,
                                             QColor::fromRgba(Style::passwordEyeColor), kEyeSize));
    m_visibility->setText(name);
    m_visibility->setToolTip(name);
}

void AddRemoteServer::_toggleObscured() {
    m_hidden = !m_hidden;
    m_passwordField->setEchoMode(m_hidden ? QLineEdit::Password : QLineEdit::Normal);
    showVisibility();
}

QCoro::Task<> AddRemoteServer::createButtonPressed() {
    if (SubmitLock::isHeld(m_addServerButton))
        co_return;
    if (const std::optional<QString> missing = missingInput()) {
        warning(*missing, this);
        // A password login's form is emptied, as it always was; a key login's keeps what was typed.
        if (m_loginChoice->kind() == LoginMethod::Kind::Password)
            clearEntry();
        co_return;
    }
    if (!InputRules::parsePort(m_port)) {
        // libssh would keep only the low 16 bits of a larger number and connect elsewhere. The form
        // keeps what was typed, so only the port needs mending.
        warning(InputRules::portRule(), this);
        co_return;
    }
    // When the server was not stored, the red bar says why and the form keeps what was typed.
    std::optional<SubmitLock> lock(std::in_place, m_addServerButton);
    auto checking = loginToStore();
    const std::optional<LoginMethod> login = co_await std::move(checking);
    if (!login)
        co_return;
    if (m_edited) {
        lock.reset(); // the edit's store takes its own, after a confirmation when the address changes
        saveEdited(*login);
        co_return;
    }
    auto adding = forScreen(this, m_store.updateServer(m_address, m_port, m_userName, m_password, *login, m_name));
    if (!co_await std::move(adding))
        co_return;
    m_store.setJumpHost(m_address, m_jumpHostChoice->jumpHost());
    m_store.setGroups(m_address, ServerRecord::groupsFromText(m_groups));
    notifcation(tr("Server is successfully added"), this);
    clearEntry();
}

std::optional<QString> AddRemoteServer::missingInput() const {
    const LoginMethod::Kind kind = m_loginChoice->kind();
    if (m_userName.isEmpty())
        return tr("Please enter user name");
    if (kind == LoginMethod::Kind::Password && m_password.isEmpty() && !m_edited)
        return tr("Please enter password");
    if (kind == LoginMethod::Kind::KeyFile && m_loginChoice->keyFile().isEmpty())
        return tr("Please choose the private key file");
    if (m_address.isEmpty() != m_port.isEmpty())
        return tr("Please check the server ip and ssh port!");
    if (m_address.isEmpty())
        return tr("Please check the server user name, ip and ssh port!");
    return std::nullopt;
}

QCoro::Task<std::optional<LoginMethod>> AddRemoteServer::loginToStore() {
    switch (m_loginChoice->kind()) {
    case LoginMethod::Kind::Password:
        co_return LoginMethod::password();
    case LoginMethod::Kind::Agent:
        co_return LoginMethod::agent();
    case LoginMethod::Kind::KeyFile:
        break;
    }
    // A file that is missing, cannot be read or holds no private key is refused now, with the reason,
    // rather than at every survey. A locked key is only read: its passphrase is asked when it is used.
    const QString keyFile = m_loginChoice->keyFile();
    auto reading = forScreen(this, PrivateKeyFile::openElsewhere(keyFile, std::nullopt));
    if (!co_await std::move(reading))
        co_return std::nullopt;
    co_return LoginMethod::keyFileAt(keyFile);
}

QCoro::Task<> AddRemoteServer::editServer(QString address) {
    auto reading = forScreen(this, m_store.serverRecords());
    const std::optional<QList<ServerRecord>> records = co_await std::move(reading);
    if (!records)
        co_return;
    const auto found = std::find_if(records->cbegin(), records->cend(),
                                    [&address](const ServerRecord &record) { return record.address == address; });
    if (found == records->cend()) {
        warning(tr("No server with the address %1 is configured.").arg(address), this);
        co_return;
    }
    m_edited = address;
    m_userName = found->userName;
    m_address = found->address;
    m_port = found->port;
    m_name = found->name;
    m_groups = ServerRecord::groupsText(found->groups);
    m_password.clear();
    m_userNameField->setText(m_userName);
    m_addressField->setText(m_address);
    m_nameField->setText(m_name);
    m_groupsField->setText(m_groups);
    m_portField->setText(m_port);
    m_passwordField->clear();
    m_loginChoice->showLogin(found->login);
    QStringList stored;
    for (const ServerRecord &record : *records)
        stored.append(record.address);
    m_jumpHostChoice->offer(stored); // the form may be shown before or after the records come
    m_jumpHostChoice->choose(found->jumpHost);
    m_addServerButton->setText(tr("Save server"));
    showPasswordRole();
}

void AddRemoteServer::saveEdited(const LoginMethod &login) {
    const ServerRecord edited{m_address,
                              m_port,
                              m_userName,
                              {},
                              login,
                              m_name,
                              m_jumpHostChoice->jumpHost(),
                              ServerRecord::groupsFromText(m_groups)};
    if (m_address == *m_edited) {
        storeEdited(edited);
        return;
    }
    // Another address is another server to SSH and to the snapshot: the operator confirms first.
    ServerErrorDialog::open(
        this, tr("Change the server's address?"),
        tr("%1 becomes the new server %2: its last state is dropped, and the host key of %2 is learned anew at "
           "its first connection. Its services, its place in the list and its password go with it.")
            .arg(*m_edited, m_address),
        {{tr("Change address"), QStringLiteral("changeAddressButton"), [self = QPointer(this), edited] {
              if (self)
                  self->storeEdited(edited);
          }}});
}

QCoro::Task<> AddRemoteServer::storeEdited(ServerRecord edited) {
    if (SubmitLock::isHeld(m_addServerButton) || !m_edited)
        co_return;
    const SubmitLock lock(m_addServerButton);
    const std::optional<QString> password = m_password.isEmpty() ? std::nullopt : std::optional(m_password);
    auto saving = forScreen(this, m_store.editServer(*m_edited, std::move(edited), password));
    if (!co_await std::move(saving))
        co_return;
    notifcation(tr("Server updated"), this);
    // A new home screen, as after a deletion: the one below still shows the server as it was.
    if (auto *navigator = Navigator::of(this))
        navigator->push(QStringLiteral("HomePage"));
}

void AddRemoteServer::clearEntry() {
    m_userName.clear();
    m_password.clear();
    m_address.clear();
    m_port.clear();
    m_name.clear();
    m_groups.clear();
    for (QLineEdit *field : {m_passwordField, m_addressField, m_nameField, m_groupsField, m_portField, m_userNameField})
        field->clear();
    m_loginChoice->clear();
    m_jumpHostChoice->clear();
}
