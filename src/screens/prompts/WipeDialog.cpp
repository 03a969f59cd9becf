#include "screens/prompts/WipeDialog.h"

#include "screens/ScreenTask.h"
#include "store/DataBase.h"
#include "ui/DialogRoute.h"
#include "ui/MessageBars.h"
#include "ui/Navigator.h"
#include "ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

WipeInputController &WipeInputController::inputController() {
    static WipeInputController controller;
    return controller;
}

void WipeInputController::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(text);
}

WipeDialog::WipeDialog(QWidget *home, DataBase &store) {
    setObjectName(QStringLiteral("wipeDialog"));
    auto *title = new QLabel(tr("!!this will remove the entire database application!!"), this);
    title->setObjectName(QStringLiteral("wipeTitleLabel"));
    title->setStyleSheet(Style::alarmTitleSheet());
    title->setWordWrap(true);
    auto *prompt = new QLabel(tr("Type %1 to confirm").arg(kConfirmationWord), this);
    prompt->setAlignment(Qt::AlignCenter);

    WipeInputController &controller = WipeInputController::inputController();
    auto *field = new QLineEdit(controller.text(), this);
    field->setObjectName(QStringLiteral("wipeInputEdit"));
    field->setAccessibleName(tr("Confirmation word"));
    field->setFixedWidth(300);
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    field->setStyleSheet(Style::confirmationFieldSheet());
    connect(field, &QLineEdit::textEdited, &controller, &WipeInputController::setText);
    connect(&controller, &WipeInputController::textChanged, field, [field](const QString &text) {
        if (field->text() != text)
            field->setText(text);
    });
    auto *hint = new QLabel(tr("Please enter the text exactly as displayed to confirm"), this);
    Style::colorText(hint, Style::alarmTextColor);
    hint->setAlignment(Qt::AlignCenter);

    auto *deleteButton = new QPushButton(tr("delete"), this);
    deleteButton->setObjectName(QStringLiteral("wipeDeleteButton"));
    auto *cancelButton = new QPushButton(tr("cancel"), this);
    cancelButton->setObjectName(QStringLiteral("wipeCancelButton"));
    for (QPushButton *button : {deleteButton, cancelButton})
        button->setFlat(true);
    QPointer<QWidget> homeScreen(home);
    connect(deleteButton, &QPushButton::clicked, this, [homeScreen, &store] {
        if (homeScreen)
            checkAndDeleteData(homeScreen, store);
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] { DialogRoute::closeFor(this); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(prompt);
    layout->addWidget(field, 0, Qt::AlignHCenter);
    layout->addWidget(hint);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(deleteButton);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the store is main()'s
QCoro::Task<> checkAndDeleteData(QWidget *context, DataBase &store) {
    WipeInputController &controller = WipeInputController::inputController();
    const bool confirmed = controller.text() == WipeDialog::kConfirmationWord;
    controller.setText(QString());
    if (!confirmed) {
        warning(WipeDialog::tr("control ur input please "), context);
        co_return;
    }
    // The store is empty for every read from the moment the wipe starts, so the new home screen opens at
    // once, while the keyring entries go; a failure is told over the screen the wipe was asked from.
    auto wiping = forScreen(context, store.clearDatabase());
    if (auto *navigator = Navigator::of(context))
        navigator->push(QStringLiteral("HomePage"));
    co_await std::move(wiping);
}
