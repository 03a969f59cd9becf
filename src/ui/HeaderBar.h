#pragma once

#include <QWidget>

class IconButton;

// A screen's header bar: a leading button and a title, in the default theme's colours.
class HeaderBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeaderBar)

public:
    HeaderBar(IconButton *leading, const QString &title, QWidget *parent = nullptr);
    // The usual back action: a back arrow that closes the topmost route.
    static HeaderBar *withBackAction(const QString &title, QWidget *parent);

    // A further button right after the leading one, or at the bar's end.
    void addBesideLeading(IconButton *button);
    void addAtEnd(IconButton *button);

private:
    void place(IconButton *button, int at);

    int m_besideLeading = 1;
};
