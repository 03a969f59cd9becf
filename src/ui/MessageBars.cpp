#include "ui/MessageBars.h"

#include "ui/Messenger.h"
#include "ui/Style.h"

#include <QPointer>
#include <QTimer>

static void showBar(const QWidget *context, const QString &message, QRgb background, Qt::Alignment alignment) {
    Messenger::Message bar{message, QColor::fromRgba(background), alignment};
    if (Messenger *messenger = Messenger::of(context)) {
        messenger->show(std::move(bar));
        return;
    }
    // A screen that fails while it is being built is not in a window yet; it is once the route that
    // builds it has put it on the stack, before the next turn of the event loop.
    QPointer<const QWidget> later(context);
    QTimer::singleShot(0, [later, bar = std::move(bar)]() mutable {
        if (Messenger *messenger = later ? Messenger::of(later) : nullptr)
            messenger->show(std::move(bar));
    });
}

void warning(const QString &message, const QWidget *context) {
    showBar(context, message, Style::warningBarColor, Qt::AlignLeading);
}

void notifcation(const QString &message, const QWidget *context) {
    showBar(context, message, Style::notificationBarColor, Qt::AlignHCenter);
}
