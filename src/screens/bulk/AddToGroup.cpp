#include "screens/bulk/AddToGroup.h"

#include "store/ServerRecord.h"
#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddToGroup::AddToGroup(const QStringList &servers, const QStringList &groups, Chosen chosen)
    : m_group(new QComboBox(this))
    , m_add(new QPushButton(tr("Add"), this)) {
    setObjectName(QStringLiteral("addToGroup"));
    auto *title = new QLabel(servers.size() == 1 ? tr("Add %1 to a group").arg(servers.first())
                                                 : tr("Add %1 servers to a group").arg(servers.size()),
                             this);
    title->setObjectName(QStringLiteral("addToGroupTitleLabel"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(Style::dialogTitleSheet());
    m_group->setObjectName(QStringLiteral("groupCombo"));
    m_group->setAccessibleName(tr("Group"));
    m_group->setEditable(true);
    m_group->setInsertPolicy(QComboBox::NoInsert);
    m_group->addItems(groups);
    m_group->setCurrentIndex(-1);
    m_group->lineEdit()->setMaxLength(int(ServerRecord::kMaxNameLength));
    m_group->lineEdit()->setPlaceholderText(tr("Group name"));

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_add->setObjectName(QStringLiteral("addToGroupButton"));
    for (QPushButton *button : {cancel, m_add}) {
        button->setFlat(true);
        button->setAutoDefault(true);
    }
    const auto showAddable = [this] {
        m_add->setEnabled(!ServerRecord::boundedName(m_group->currentText()).isEmpty());
    };
    connect(m_group, &QComboBox::currentTextChanged, this, showAddable);
    showAddable();
    connect(cancel, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    connect(m_add, &QPushButton::clicked, this, [this, chosen = std::move(chosen)] {
        const QString group = ServerRecord::boundedName(m_group->currentText());
        if (group.isEmpty())
            return;
        DialogRoute::closeFor(this);
        chosen(group);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_group);
    layout->addLayout(buttons);
}

DialogRoute *openAddToGroup(QWidget *context, const QStringList &servers, const QStringList &groups,
                            AddToGroup::Chosen chosen) {
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    auto *question = new AddToGroup(servers, groups, std::move(chosen));
    DialogRoute *route = navigator->pushDialog(QStringLiteral("add to group"), question);
    question->groupCombo()->setFocus(Qt::PopupFocusReason);
    return route;
}
