#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class DialogRoute;

// A further way out of the error dialog, beside "return": a button that closes the dialog and then
// runs `run`.
struct ServerErrorAction {
    QString text;
    QString objectName;
    std::function<void()> run;
};

// The dialog for a server the survey could not reach: the title in red bold type, the failure's
// text, the further `actions` in their order, and "return", which closes it.
class ServerErrorDialog : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerErrorDialog)

public:
    ServerErrorDialog(const QString &title, const QString &message, QList<ServerErrorAction> actions);

    // Opens the dialog over the screen that holds `context`; returns its route, or null when that screen
    // is not shown by a navigator.
    static DialogRoute *open(QWidget *context, const QString &title, const QString &message,
                             QList<ServerErrorAction> actions = {});
};
