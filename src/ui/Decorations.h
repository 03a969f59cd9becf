#pragma once

#include <QWidget>

class IconButton;
class QLabel;

// A screen's header bar: a leading button and a title, in the default theme's colours.
class HeaderBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeaderBar)

public:
    HeaderBar(IconButton *leading, const QString &title, QWidget *parent = nullptr);
    // The usual back action: a back arrow that closes the topmost route.
    static HeaderBar *withBackAction(const QString &title, QWidget *parent);
};

// Keeps a floating child at the bottom-right corner of its parent, `margin` from both edges.
void anchorToBottomRight(QWidget *floating, int margin);

// The forms' floating home button: a large home icon that turns blue under the mouse.
IconButton *makeHomeButton(QWidget *parent);

// A single line of small bold dark-brown type, cut off with an ellipsis where it does not fit.
QLabel *makeCautionLine(const QString &text, QWidget *parent);
