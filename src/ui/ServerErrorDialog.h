#pragma once

#include <QString>

class QWidget;

// The dialog for a server the survey could not reach: the title in red bold type, the failure's
// text, and "return", which closes it. Opened over the screen that holds `context`.
void openServerErrorDialog(QWidget *context, const QString &title, const QString &message);
