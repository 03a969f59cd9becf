/*
 * Builds the content of an error dialog and hands it to the navigator that holds the calling
 * screen. open() looks for that navigator before it creates anything, so without one nothing is
 * built. The buttons close the dialog through its route, which they reach from this widget.
 */
#include "ui/ServerErrorDialog.h"

#include "ui/DialogRoute.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ServerErrorDialog::ServerErrorDialog(const QString &title, const QString &message, QList<ServerErrorAction> actions) {
    setObjectName(QStringLiteral("serverErrorDialog"));
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("serverErrorTitleLabel"));
    // Plain text keeps Qt from guessing the format: a "<" in the text is shown as typed, not read
    // as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(Style::alarmTitleSheet());
    auto *messageLabel = new QLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("serverErrorMessageLabel"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *returnButton = new QPushButton(tr("return"), this);
    returnButton->setObjectName(QStringLiteral("returnButton"));
    returnButton->setFlat(true);
    connect(returnButton, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel);
    layout->addWidget(messageLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (ServerErrorAction &action : actions) {
        auto *actionButton = new QPushButton(action.text, this);
        actionButton->setObjectName(action.objectName);
        actionButton->setFlat(true);
        // The list was passed by value, so `run` can be moved out of it; the lambda then owns the
        // callable for as long as the connection lasts.
        connect(actionButton, &QPushButton::clicked, this, [this, run = std::move(action.run)] {
            DialogRoute::closeFor(this);
            // `run` must hold a callable, since calling an empty std::function throws
            // std::bad_function_call.
            run();
        });
        buttons->addWidget(actionButton);
    }
    buttons->addWidget(returnButton);
    layout->addLayout(buttons);
}

DialogRoute *ServerErrorDialog::open(QWidget *context, const QString &title, const QString &message,
                                     QList<ServerErrorAction> actions) {
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    return navigator->pushDialog(QStringLiteral("server error dialog"),
                                 new ServerErrorDialog(title, message, std::move(actions)));
}
