#include "screens/prompts/DeletionDialog.h"

#include "remote/JumpRoute.h"
#include "screens/ScreenTask.h"
#include "screens/UntilDestroyed.h"
#include "store/DataBase.h"
#include "ui/DialogRoute.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

static QLabel *centredLabel(const QString &text, int pixelSize, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// Servers named in the question at most; a longer list ends with how many more there are.
constexpr qsizetype kNamedBehind = 10;

// What deleting a server does to the servers reached through it, asked before it is deleted; empty when
// no server is.
static QString jumpHostQuestion(const DataBase &store, const QString &address) {
    QList<ServerRecord> stored;
    for (const ServerLogin &server : store.storedLogins().servers)
        stored.append(server.record);
    const QList<ServerRecord> behind = JumpRoute::serversBehind(address, stored);
    if (behind.isEmpty())
        return {};
    QStringList names;
    for (const ServerRecord &server : behind.first(std::min(behind.size(), kNamedBehind)))
        names.append(server.name.isEmpty() ? server.address : server.name);
    QString list = names.join(QStringLiteral(", "));
    if (behind.size() > kNamedBehind)
        list = DeletionDialog::tr("%1 and %2 more").arg(list).arg(behind.size() - kNamedBehind);
    if (behind.size() == 1)
        return DeletionDialog::tr("%1 is the jump host of %2. Delete it and let it connect directly?")
            .arg(address, list);
    return DeletionDialog::tr("%1 is the jump host of %2 servers: %3. Delete it and let them connect directly?")
        .arg(address)
        .arg(behind.size())
        .arg(list);
}

DeletionDialog::DeletionDialog(DataBase &store, const QString &title, QString kind, DeletionTargets targets)
    : m_store(store)
    , m_kind(std::move(kind))
    , m_targets(std::move(targets)) {
    setObjectName(QStringLiteral("deletionDialog"));
    auto *titleLabel = centredLabel(title, 16, this);
    titleLabel->setObjectName(QStringLiteral("deletionTitleLabel"));
    const QString question =
        m_kind == kDeleteServer ? jumpHostQuestion(m_store, m_targets[0].value_or(QString())) : QString();
    auto *body = centredLabel(question.isEmpty() ? m_targets[1].value_or(QStringLiteral(" ")) : question, 12, this);
    body->setObjectName(QStringLiteral("deletionBodyLabel"));

    auto *confirmButton = new QPushButton(tr("Confirm"), this);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    auto *existButton = new QPushButton(tr("Exist"), this);
    existButton->setObjectName(QStringLiteral("existButton"));
    existButton->setAccessibleDescription(tr("Close without deleting"));
    for (QPushButton *button : {confirmButton, existButton})
        button->setFlat(true);
    connect(confirmButton, &QPushButton::clicked, this, [this] { confirm(); });
    connect(existButton, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirmButton);
    buttons->addWidget(existButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel);
    layout->addWidget(body); // a long text grows the card, which scrolls
    layout->addLayout(buttons);
}

QCoro::Task<> DeletionDialog::confirm() {
    const QString address = m_targets[0].value_or(QString());
    QCoro::Task<> deletion;
    if (m_kind == kDeleteService)
        deletion = m_store.deleteServiceFromServer(address, m_targets[1].value_or(QString()));
    else if (m_kind == kDeleteServer)
        deletion = m_store.deleteServer(address);
    else
        co_return;
    // A failure keeps the dialog open, nothing moves, and the operator learns why.
    auto deleted = forScreen(this, std::move(deletion));
    if (!co_await std::move(deleted))
        co_return;
    if (auto *navigator = Navigator::of(this))
        navigator->push(QStringLiteral("HomePage"));
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the store is main()'s
QCoro::Task<> showMyDialog(QWidget *context, DataBase &store, QString title, QString kind, DeletionTargets targets) {
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    DialogRoute *route = navigator->pushDialog(QStringLiteral("deletion dialog"),
                                               new DeletionDialog(store, title, kind, std::move(targets)));
    co_await UntilDestroyed(route);
}
