#pragma once

#include <QString>

class QWidget;

// The red bar for refusals and errors, at the bottom of the window that shows `context`.
void warning(const QString &message, const QWidget *context);
// The turquoise bar for successes.
void notifcation(const QString &message, const QWidget *context);
