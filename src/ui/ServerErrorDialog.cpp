#include "ui/ServerErrorDialog.h"

#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DialogRoute *openServerErrorDialog(QWidget *context, const QString &title, const QString &message,
                                   QList<ServerErrorAction> actions) {
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("serverErrorDialog"));
    auto *titleLabel = new QLabel(title, content);
    titleLabel->setObjectName(QStringLiteral("serverErrorTitleLabel"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(Style::alarmTitleSheet());
    auto *messageLabel = new QLabel(message, content);
    messageLabel->setObjectName(QStringLiteral("serverErrorMessageLabel"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *returnButton = new QPushButton(QCoreApplication::translate("ServerErrorDialog", "return"), content);
    returnButton->setObjectName(QStringLiteral("returnButton"));
    returnButton->setFlat(true);
    QObject::connect(returnButton, &QPushButton::clicked, content, [content] { DialogRoute::closeFor(content); });
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(titleLabel);
    layout->addWidget(messageLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (ServerErrorAction &action : actions) {
        auto *actionButton = new QPushButton(action.text, content);
        actionButton->setObjectName(action.objectName);
        actionButton->setFlat(true);
        QObject::connect(actionButton, &QPushButton::clicked, content, [content, run = std::move(action.run)] {
            DialogRoute::closeFor(content);
            run();
        });
        buttons->addWidget(actionButton);
    }
    buttons->addWidget(returnButton);
    layout->addLayout(buttons);
    return navigator->pushDialog(QStringLiteral("server error dialog"), content);
}
