#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class DialogRoute;
class QWidget;

// A further way out of the error dialog, beside "return": a button that closes the dialog and then
// runs `run`.
struct ServerErrorAction {
    QString text;
    QString objectName;
    std::function<void()> run;
};

// The dialog for a server the survey could not reach: the title in red bold type, the failure's
// text, the further `actions` in their order, and "return", which closes it. Opened over the screen
// that holds `context`; returns its route, or null when that screen is not shown by a navigator.
DialogRoute *openServerErrorDialog(QWidget *context, const QString &title, const QString &message,
                                   QList<ServerErrorAction> actions = {});
