#include "MessageBars.h"

#include "Messenger.h"

static void showBar(const QWidget *context, const QString &message, QRgb background, Qt::Alignment alignment) {
    if (Messenger *messenger = Messenger::of(context))
        messenger->show({message, QColor::fromRgba(background), alignment});
}

void warning(const QString &message, const QWidget *context) {
    showBar(context, message, 0xFFE53935, Qt::AlignLeading);
}

void notifcation(const QString &message, const QWidget *context) {
    showBar(context, message, 0xFF35E5D6, Qt::AlignHCenter);
}
